"""leemap:measures, how sheltered each cell is: its depth below the sheltering surface, the distance
to the obstacle of that surface, and its shelter angle, for several winds or as means over a rose."""

from qgis.core import QgsProcessingParameterEnum, QgsProcessingParameterNumber, QgsProcessingParameterString

from . import leemap_map
from .algorithm import LeemapAlgorithm
from .results import show_measures
from .wind_text import directions_problem
from .windrose import RoseParameters

# leemap-map's names of the measures, in the order of the choices.
MEASURE_NAMES = ('depth', 'distance', 'angle')


class MeasuresAlgorithm(RoseParameters, LeemapAlgorithm):
    WINDS = 'WINDS'
    MEASURES = 'MEASURES'
    REACH = 'REACH'

    ALGORITHM_NAME = 'measures'
    DISPLAY_NAME = 'How sheltered: depth, distance and shelter angle'
    SUMMARY = (
        'Continuous measures of shelter along the lines of the exposure model, each a band of 32-bit floats, '
        'NaN (no data) where the elevations have none: the depth below the sheltering surface of the cell\'s '
        'line (in the elevations\' unit; above 0 exactly where the cell is Protected, 0 or below where it is '
        'Exposed), the horizontal distance to the obstacle of that surface (0 for an Exposed cell), and the '
        'shelter angle: the steepest rise to a cell upwind on its line, in degrees, within the reach in metres '
        '(every cell upwind when none is given; with a reach, the Sx parameter of snow hydrology, below 0 '
        'where the terrain falls away upwind; no data where no cell upwind lies within reach). Give wind '
        'directions (a list such as 200,SSW or a range such as 185:215:5), each a band of every measure chosen, '
        'or a wind rose, each measure then one band of its weighted mean over the rose\'s directions (the '
        'windowed Sx for equal weights). Each band is loaded on a colour ramp with its unit in the legend, '
        'named by its description, such as "Shelter angle, wind from 200°, reach 300 m".')
    OUTPUT_DESCRIPTION = 'Shelter measures'

    def addWindParameters(self):
        self.addParameter(QgsProcessingParameterString(
            self.WINDS, 'Wind directions (a list such as 200,SSW or a range such as 185:215:5), or a wind rose below',
            defaultValue='', optional=True))
        self.addRoseParameters(optional=True)

    def addMeasureParameters(self):
        self.addParameter(QgsProcessingParameterEnum(
            self.MEASURES, 'Measures',
            options=['Depth below the sheltering surface', 'Distance to the sheltering obstacle', 'Shelter angle'],
            allowMultiple=True, defaultValue=[2]))
        self.addParameter(QgsProcessingParameterNumber(
            self.REACH, 'Reach of the shelter angle (metres; none: every cell upwind)',
            QgsProcessingParameterNumber.Double, optional=True, minValue=0.001))

    def winds(self, parameters, context):
        return self.parameterAsString(parameters, self.WINDS, context).strip()

    def measures(self, parameters, context):
        return [MEASURE_NAMES[choice] for choice in sorted(self.parameterAsEnums(parameters, self.MEASURES, context))]

    def reach(self, parameters):
        value = parameters.get(self.REACH)
        return None if value is None or value == '' else float(value)

    def windProblem(self, parameters, context):
        winds, rose = self.winds(parameters, context), parameters.get(self.ROSE)
        if bool(winds) == bool(rose):
            return '{} takes wind directions or a wind rose: give one of them'.format(self.DISPLAY_NAME)
        measures = self.measures(parameters, context)
        if not measures:
            return 'Choose a measure: depth, distance or the shelter angle'
        if self.reach(parameters) is not None and 'angle' not in measures:
            return 'The reach is how far upwind the shelter angle looks: choose the shelter angle, or give no reach'
        return directions_problem(winds) if winds else None

    def measureArguments(self, parameters, context):
        arguments = ['--measure=' + ','.join(self.measures(parameters, context))]
        reach = self.reach(parameters)
        if reach is not None:
            arguments.append('--reach=' + leemap_map.degrees_text(reach))
        return arguments

    def windArguments(self, parameters, context, feedback):
        winds = self.winds(parameters, context)
        if winds:
            return ['--wind=' + winds]
        return ['--rose=' + self.roseFile(parameters, context, feedback)]

    def showResult(self, layer, project):
        show_measures(layer, project)
