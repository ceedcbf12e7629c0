"""The plugin: registers the LEEMAP provider with Processing, in QGIS and in qgis_process."""

from qgis.core import QgsApplication

from .provider import LeemapProvider


class LeemapPlugin:
    def __init__(self, iface):
        self.iface = iface
        self.provider = None

    def initProcessing(self):
        """Called by qgis_process, which has no interface, and by initGui."""
        if self.provider is None:
            self.provider = LeemapProvider()
            QgsApplication.processingRegistry().addProvider(self.provider)

    def initGui(self):
        self.initProcessing()

    def unload(self):
        if self.provider is not None:
            QgsApplication.processingRegistry().removeProvider(self.provider)
            self.provider = None
