"""What the algorithms share: the elevation raster, the inflection angle, the north of the wind
directions and the output, the run of leemap-map on them, the style of the loaded result, and the
help on the model."""

import os

from qgis.core import (QgsProcessingAlgorithm, QgsProcessingException, QgsProcessingFeedback,
                       QgsProcessingParameterBand, QgsProcessingParameterEnum, QgsProcessingParameterNumber,
                       QgsProcessingParameterRasterDestination, QgsProcessingParameterRasterLayer,
                       QgsProject, QgsRasterFileWriter)

from . import leemap_map
from .settings import configured_program
from .styles import LayerStyler

MODEL_HELP = (
    'The model: the wind travels along straight lines parallel to its direction. Along each line the '
    'last exposed cell is the obstacle; from the obstacle\'s top a sheltering surface descends downwind '
    'at the inflection angle, and a cell strictly below that surface is Protected. Any other cell is '
    'Exposed and becomes the line\'s new obstacle. The top of the map is north.')
WIND_HELP = (
    'A wind direction is the direction the wind comes from, in degrees clockwise from north (0 north, '
    '90 east, 180 south, 270 west), from 0 to 360, or one of the sixteen compass names N, NNE, NE, ENE, '
    'E, ... NNW (also North, East, South, West, in any case).')
NORTH_HELP = (
    'North: the directions are measured from the top of the grid, or from true north, as a weather '
    'station gives them: each is then turned by the grid\'s convergence at the raster\'s centre (PROJ\'s, '
    'about 2° at the edge of a UTM zone at 45° latitude; 0 on a grid of longitudes and latitudes). The '
    'log notes a grid whose top lies more than 0.5° off true north.')
NO_DATA_HELP = (
    'No data: a cell without data (the band\'s no-data value or mask, or NaN) is no data in the output '
    '(0 in an exposure map, -1 in a share) and is no obstacle: the next cell with data along its line '
    'starts the line afresh, as a line does at the raster\'s edge.')
TOOL_HELP = (
    'leemap-map does all the computing: it is found on the PATH, or at the path given in Settings > '
    'Options > Processing > Providers > LEEMAP. When it refuses a raster or fails, its own message is '
    'the algorithm\'s error; a cancelled run leaves no output.')


class LeemapAlgorithm(QgsProcessingAlgorithm):
    """An algorithm that runs leemap-map. A subclass gives its names, its help, the parameters of
    its wind, their check and their arguments, the output's description and how the loaded result
    is shown."""

    INPUT = 'INPUT'
    BAND = 'BAND'
    ANGLE = 'ANGLE'
    NORTH = 'NORTH'
    OUTPUT = 'OUTPUT'

    NORTHS = ('Top of the grid', 'True north (turned by the grid\'s convergence)')
    TAKES_ANGLE = True  # the inflection angle of the classes, depth and distance

    ALGORITHM_NAME = ''
    DISPLAY_NAME = ''
    SUMMARY = ''
    OUTPUT_DESCRIPTION = ''

    def createInstance(self):
        return type(self)()

    def name(self):
        return self.ALGORITHM_NAME

    def displayName(self):
        return self.DISPLAY_NAME

    def shortHelpString(self):
        return ''.join('<p>{}</p>'.format(text) for text in (
            self.SUMMARY, MODEL_HELP, WIND_HELP, NORTH_HELP, NO_DATA_HELP, TOOL_HELP))

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterRasterLayer(self.INPUT, 'Elevation raster'))
        self.addParameter(QgsProcessingParameterBand(self.BAND, 'Band of the elevations', 1, self.INPUT,
                                                     optional=True))
        self.addWindParameters()
        if self.TAKES_ANGLE:
            angle = QgsProcessingParameterNumber(
                self.ANGLE, 'Inflection angle (degrees, 0 to 89)', QgsProcessingParameterNumber.Double,
                defaultValue=6.0, minValue=0.0, maxValue=89.0)
            # Written "6", not "6.000000", in the dialogs.
            angle.setMetadata({'widget_wrapper': {'class': __package__ + '.angle_widget.AngleWidgetWrapper'}})
            self.addParameter(angle)
        self.addMeasureParameters()
        self.addParameter(QgsProcessingParameterEnum(
            self.NORTH, 'North of the wind directions', options=list(self.NORTHS), defaultValue=0))
        self.addParameter(QgsProcessingParameterRasterDestination(self.OUTPUT, self.OUTPUT_DESCRIPTION))

    def addWindParameters(self):
        raise NotImplementedError

    def addMeasureParameters(self):
        """The parameters of what an algorithm measures besides the wind and the angle: none."""

    def windProblem(self, parameters, context):
        """Why the wind's parameters are not what leemap-map takes, or None."""
        return None

    def measureArguments(self, parameters, context):
        """The arguments of leemap-map that give what it measures: none, the classes."""
        return []

    def checkParameterValues(self, parameters, context):
        ok, message = super().checkParameterValues(parameters, context)
        if not ok:
            return ok, message
        problem = self.windProblem(parameters, context)
        return (False, problem) if problem else (True, '')

    def windArguments(self, parameters, context, feedback):
        """The arguments of leemap-map that give the wind."""
        raise NotImplementedError

    def showResult(self, layer, project):
        """Names and styles the loaded result, `layer` in `project`."""
        raise NotImplementedError

    def processAlgorithm(self, parameters, context, feedback):
        if feedback is None:
            feedback = QgsProcessingFeedback()
        layer = self.parameterAsRasterLayer(parameters, self.INPUT, context)
        if layer is None:
            raise QgsProcessingException(self.invalidRasterError(parameters, self.INPUT))
        source = gdal_source(layer)
        band = max(self.parameterAsInt(parameters, self.BAND, context), 1)  # band 1 unless chosen
        problem = self.windProblem(parameters, context)
        if problem:
            raise QgsProcessingException(problem)
        wind = self.windArguments(parameters, context, feedback)
        angle = []
        if self.TAKES_ANGLE:
            angle = ['--angle=' + leemap_map.degrees_text(self.parameterAsDouble(parameters, self.ANGLE, context))]
        # The top of the grid is leemap-map's own north, which then notes a grid far off true north.
        north = ['--north=true'] if self.parameterAsEnum(parameters, self.NORTH, context) == 1 else []
        output = self.parameterAsOutputLayer(parameters, self.OUTPUT, context)
        # The user chose the output, as in any Processing algorithm: it is replaced. leemap-map still
        # never writes over the elevations, and moves the output into place only when complete.
        arguments = [*self.measureArguments(parameters, context), *wind, *angle, *north, '-b', str(band),
                     '--overwrite', *format_arguments(output), '--', source, output]
        try:
            leemap_map.run(leemap_map.find_program(configured_program()), arguments, feedback)
        except leemap_map.LeemapMapError as error:
            raise QgsProcessingException(str(error)) from error
        if context.willLoadLayerOnCompletion(output):
            show = self.showResult
            context.layerToLoadOnCompletionDetails(output).setPostProcessor(LayerStyler.create(
                lambda loaded, loadedContext: show(loaded, loadedContext.project() or QgsProject.instance())))
        return {self.OUTPUT: output}


def gdal_source(layer):
    """The name under which GDAL opens the raster of `layer`, as leemap-map reads it."""
    if layer.providerType() != 'gdal':
        raise QgsProcessingException(
            '{} is not a raster that GDAL reads (its data provider is {}): leemap-map reads rasters '
            'through GDAL'.format(layer.name(), layer.providerType()))
    return layer.source()


def format_arguments(output):
    """The GDAL format of the output by its extension, as QGIS names it; a GeoTIFF is leemap-map's
    own default (tiled, DEFLATE)."""
    driver = QgsRasterFileWriter.driverForExtension(os.path.splitext(output)[1].lstrip('.'))
    return [] if driver in ('', 'GTiff') else ['--format=' + driver]
