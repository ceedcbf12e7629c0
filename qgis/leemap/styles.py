"""How the results are drawn: the classes and the share of a wind rose in the colours of
leemap-preview, the share on its ramp from 0 to 1 with a legend, and a shelter measure on the same
ramp from its least to its largest value, with its unit in the legend."""

from qgis.core import (QgsColorRampLegendNodeSettings, QgsColorRampShader, QgsGradientColorRamp, QgsGradientStop,
                       QgsPalettedRasterRenderer, QgsProcessingLayerPostProcessorInterface, QgsRasterBandStats,
                       QgsRasterShader, QgsSingleBandPseudoColorRenderer)
from qgis.PyQt.QtGui import QColor

from .class_colours import CLASSES, SHARE_RAMP


def class_renderer(layer, band=1):
    """The classes of a band by name and colour; 0 is the band's no data and stays transparent."""
    classes = [QgsPalettedRasterRenderer.Class(code, QColor(*colour), name) for code, name, colour in CLASSES]
    return QgsPalettedRasterRenderer(layer.dataProvider(), band, classes)


# The symbols of the measures' units, as the bands name them (LEEMAP_UNIT).
UNIT_SYMBOLS = {'metre': ' m', 'foot': ' ft', 'US survey foot': ' US survey ft', 'degree': '°'}


def ramp_renderer(layer, band, minimum, maximum, legend):
    """Band `band` on the share's ramp from `minimum` to `maximum`: its control points at even steps,
    the colours between them interpolated linearly, as the preview draws them."""
    steps = len(SHARE_RAMP) - 1
    colours = [QColor(*colour) for colour in SHARE_RAMP]
    ramp = QgsGradientColorRamp(colours[0], colours[-1], False,
                                [QgsGradientStop(step / steps, colours[step]) for step in range(1, steps)])
    shader = QgsColorRampShader(minimum, maximum, ramp, QgsColorRampShader.Interpolated,
                                QgsColorRampShader.Continuous)
    values = [minimum + (maximum - minimum) * step / steps for step in range(steps + 1)]
    shader.setColorRampItemList([QgsColorRampShader.ColorRampItem(value, colour, '{:g}'.format(value))
                                 for value, colour in zip(values, colours)])
    legend.setUseContinuousLegend(True)
    shader.setLegendSettings(legend)
    raster_shader = QgsRasterShader(minimum, maximum)
    raster_shader.setRasterShaderFunction(shader)
    renderer = QgsSingleBandPseudoColorRenderer(layer.dataProvider(), band, raster_shader)
    renderer.setClassificationMin(minimum)
    renderer.setClassificationMax(maximum)
    return renderer


def share_renderer(layer):
    """The sheltered share of band 1 on the ramp from 0 to 1, whatever the values present."""
    legend = QgsColorRampLegendNodeSettings()
    legend.setMinimumLabel('0: exposed to all the wind')
    legend.setMaximumLabel('1: sheltered from all the wind')
    return ramp_renderer(layer, 1, 0.0, 1.0, legend)


def measure_renderer(layer, band, unit):
    """A measure's band on the ramp from its least to its largest value (NaN, no data, transparent),
    the legend's values followed by the symbol of `unit`."""
    stats = layer.dataProvider().bandStatistics(band, QgsRasterBandStats.Min | QgsRasterBandStats.Max)
    minimum, maximum = stats.minimumValue, stats.maximumValue
    if not minimum < maximum:  # a band of one value, or of none
        minimum, maximum = (minimum - 1, minimum + 1) if minimum == minimum and abs(minimum) < 1e300 else (0.0, 1.0)
    legend = QgsColorRampLegendNodeSettings()
    legend.setSuffix(UNIT_SYMBOLS.get(unit, ''))
    return ramp_renderer(layer, band, minimum, maximum, legend)


class LayerStyler(QgsProcessingLayerPostProcessorInterface):
    """Shows a loaded result with `show(layer, context)`. Processing takes each styler over; the
    last one made is kept here too, so that Python does not collect it before Processing has used
    it."""

    kept = None

    def __init__(self, show):
        super().__init__()
        self.show = show

    @classmethod
    def create(cls, show):
        cls.kept = cls(show)
        return cls.kept

    def postProcessLayer(self, layer, context, feedback):
        self.show(layer, context)
