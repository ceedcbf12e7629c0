"""The Processing provider "LEEMAP" (id leemap) with its three algorithms."""

from qgis.core import QgsProcessingProvider

from .directions import DirectionsAlgorithm
from .exposure import ExposureAlgorithm
from .settings import add_settings, remove_settings
from .windrose import WindRoseAlgorithm


class LeemapProvider(QgsProcessingProvider):
    def id(self):
        return 'leemap'

    def name(self):
        return 'LEEMAP'

    def longName(self):
        return 'LEEMAP: topographic exposure to wind'

    def load(self):
        add_settings(self.name(), self.icon())
        self.refreshAlgorithms()
        return True

    def unload(self):
        remove_settings()

    def loadAlgorithms(self):
        for algorithm in (ExposureAlgorithm(), DirectionsAlgorithm(), WindRoseAlgorithm()):
            self.addAlgorithm(algorithm)
