"""leemap:topex, the topographic exposure index of forestry site classification."""

from qgis.core import QgsProcessingParameterNumber

from . import leemap_map
from .algorithm import LeemapAlgorithm
from .results import show_measures


class TopexAlgorithm(LeemapAlgorithm):
    REACH = 'REACH'

    ALGORITHM_NAME = 'topex'
    DISPLAY_NAME = 'Topographic exposure (TOPEX)'
    SUMMARY = (
        'The topographic exposure index TOPEX: for every cell, the sum over the eight directions N, NE, E, ... '
        'NW of the shelter angle above 0 within the reach, in degrees (the steepest rise from the cell to a cell '
        'within the reach along the exposure model\'s line of the wind from that direction; a direction whose '
        'terrain falls away, or with no cell within reach, adds 0). Forestry takes reaches of 2 to 2.5 km. One '
        'band of 32-bit floats, NaN (no data) where the elevations have none, loaded on a colour ramp from the '
        'most exposed cells to the most sheltered, in degrees.')
    OUTPUT_DESCRIPTION = 'TOPEX'
    TAKES_ANGLE = False

    def addWindParameters(self):
        self.addParameter(QgsProcessingParameterNumber(
            self.REACH, 'Reach (metres)', QgsProcessingParameterNumber.Double, defaultValue=2000.0, minValue=0.001))

    def measureArguments(self, parameters, context):
        reach = self.parameterAsDouble(parameters, self.REACH, context)
        return ['--measure=topex', '--reach=' + leemap_map.degrees_text(reach)]

    def windArguments(self, parameters, context, feedback):
        return []

    def showResult(self, layer, project):
        show_measures(layer, project)
