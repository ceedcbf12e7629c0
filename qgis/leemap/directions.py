"""leemap:directions, the exposure maps of several wind directions as the bands of one raster."""

from qgis.core import QgsProcessingParameterString

from .algorithm import LeemapAlgorithm
from .results import show_exposure
from .wind_text import directions_problem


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
        'on all cores. The result is loaded as a group of layers, one for each direction, named by it, '
        'such as "Exposure from 45° (angle 6°)", each in the categories Protected (blue) and Exposed '
        '(orange); one of them is shown at a time.')
    OUTPUT_DESCRIPTION = 'Exposure maps, one band per direction'

    def addWindParameters(self):
        self.addParameter(QgsProcessingParameterString(
            self.WINDS, 'Wind directions (a list such as 0,45,90 or a range such as 0:360:22.5)',
            defaultValue='0:360:45'))

    def winds(self, parameters, context):
        return self.parameterAsString(parameters, self.WINDS, context).strip()

    def windProblem(self, parameters, context):
        return directions_problem(self.winds(parameters, context))

    def windArguments(self, parameters, context, feedback):
        return ['--wind=' + self.winds(parameters, context)]

    def showResult(self, layer, project):
        show_exposure(layer, project)
