"""leemap:exposure, the exposure map for one wind direction."""

from qgis.core import QgsProcessingException, QgsProcessingParameterString

from .algorithm import LeemapAlgorithm
from .styles import class_renderer


class ExposureAlgorithm(LeemapAlgorithm):
    WIND = 'WIND'

    ALGORITHM_NAME = 'exposure'
    DISPLAY_NAME = 'Exposure to wind'
    SUMMARY = (
        'Classifies every cell of the elevation raster as Protected from a wind (1) or Exposed to it (2), '
        'and writes the classes as one band of bytes with the raster\'s coordinate system and extent. The '
        'result is loaded with the categories Protected (blue) and Exposed (orange).')
    OUTPUT_DESCRIPTION = 'Exposure map'

    renderer = staticmethod(class_renderer)

    def addWindParameters(self):
        self.addParameter(QgsProcessingParameterString(
            self.WIND, 'Wind direction (degrees clockwise from north the wind comes from, or a compass name)'))

    def windArguments(self, parameters, context, feedback):
        wind = self.parameterAsString(parameters, self.WIND, context).strip()
        if ',' in wind or ':' in wind:
            raise QgsProcessingException(
                '{} takes one wind direction, not {}: "Exposure for several directions" '
                '(leemap:directions) takes lists and ranges'.format(self.DISPLAY_NAME, wind))
        return ['--wind=' + wind]
