"""leemap:exposure, the exposure map for one wind direction."""

from qgis.core import QgsProcessingParameterString

from .algorithm import LeemapAlgorithm
from .results import show_exposure
from .wind_text import direction_problem


class ExposureAlgorithm(LeemapAlgorithm):
    WIND = 'WIND'

    ALGORITHM_NAME = 'exposure'
    DISPLAY_NAME = 'Exposure to wind'
    SUMMARY = (
        'Classifies every cell of the elevation raster as Protected from a wind (1) or Exposed to it (2), '
        'and writes the classes as one band of bytes with the raster\'s coordinate system and extent. The '
        'result is loaded with the categories Protected (blue) and Exposed (orange), named by its wind, '
        'such as "Exposure from 202.5° (angle 6°)".')
    OUTPUT_DESCRIPTION = 'Exposure map'

    def addWindParameters(self):
        self.addParameter(QgsProcessingParameterString(
            self.WIND, 'Wind direction (degrees clockwise from north the wind comes from, or a compass name)',
            defaultValue='SSW'))

    def wind(self, parameters, context):
        return self.parameterAsString(parameters, self.WIND, context).strip()

    def windProblem(self, parameters, context):
        wind = self.wind(parameters, context)
        if ',' in wind or ':' in wind:
            return ('{} takes one wind direction, not {}: "Exposure for several directions" '
                    '(leemap:directions) takes lists and ranges'.format(self.DISPLAY_NAME, wind))
        return direction_problem(wind)

    def windArguments(self, parameters, context, feedback):
        return ['--wind=' + self.wind(parameters, context)]

    def showResult(self, layer, project):
        show_exposure(layer, project)
