"""leemap:directions, the exposure maps of several wind directions as the bands of one raster."""

from qgis.core import QgsProcessingParameterString

from .algorithm import LeemapAlgorithm
from .styles import class_renderer


class DirectionsAlgorithm(LeemapAlgorithm):
    WINDS = 'WINDS'

    ALGORITHM_NAME = 'directions'
    DISPLAY_NAME = 'Exposure for several directions'
    SUMMARY = (
        'The exposure map of several wind directions in one run: one band of bytes per direction, in the '
        'order given, each the map of its direction alone (1 Protected, 2 Exposed), its description naming '
        'the direction. The directions are a list, such as 0,45,90, or a range start:end:step, such as '
        '0:360:22.5: the directions from start in steps of step, up to but not including end (360 is left '
        'out when 0 is in the list). A direction given twice is kept once. The directions run in parallel '
        'on all cores. The result is loaded with its first band in the categories Protected (blue) and '
        'Exposed (orange).')
    OUTPUT_DESCRIPTION = 'Exposure maps, one band per direction'

    renderer = staticmethod(class_renderer)

    def addWindParameters(self):
        self.addParameter(QgsProcessingParameterString(
            self.WINDS, 'Wind directions (a list such as 0,45,90 or a range such as 0:360:22.5)'))

    def windArguments(self, parameters, context, feedback):
        return ['--wind=' + self.parameterAsString(parameters, self.WINDS, context).strip()]
