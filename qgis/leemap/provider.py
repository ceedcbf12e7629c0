"""The Processing provider "LEEMAP" (id leemap) with its algorithms, and its icon."""

import os

from qgis.core import QgsProcessingProvider
from qgis.PyQt.QtGui import QIcon

from .directions import DirectionsAlgorithm
from .exposure import ExposureAlgorithm
from .measures import MeasuresAlgorithm
from .settings import add_settings, remove_settings
from .topex import TopexAlgorithm
from .windrose import WindRoseAlgorithm

ICON = os.path.join(os.path.dirname(__file__), 'icon.svg')


class LeemapProvider(QgsProcessingProvider):
    def id(self):
        return 'leemap'

    def name(self):
        return 'LEEMAP'

    def longName(self):
        return 'LEEMAP: topographic exposure to wind'

    def svgIconPath(self):
        return ICON

    def icon(self):
        return QIcon(ICON)

    def load(self):
        add_settings(self.name(), self.icon())
        self.refreshAlgorithms()
        return True

    def unload(self):
        remove_settings()

    def loadAlgorithms(self):
        for algorithm in (ExposureAlgorithm(), DirectionsAlgorithm(), WindRoseAlgorithm(), MeasuresAlgorithm(),
                          TopexAlgorithm()):
            self.addAlgorithm(algorithm)
