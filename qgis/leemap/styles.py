"""How the results are drawn: the classes and the share of a wind rose in the colours of
leemap-preview, the share on its ramp from 0 to 1 with a legend."""

from qgis.core import (QgsColorRampLegendNodeSettings, QgsColorRampShader, QgsGradientColorRamp, QgsGradientStop,
                       QgsPalettedRasterRenderer, QgsProcessingLayerPostProcessorInterface, QgsRasterShader,
                       QgsSingleBandPseudoColorRenderer)
from qgis.PyQt.QtGui import QColor

from .class_colours import CLASSES, SHARE_RAMP


def class_renderer(layer, band=1):
    """The classes of a band by name and colour; 0 is the band's no data and stays transparent."""
    classes = [QgsPalettedRasterRenderer.Class(code, QColor(*colour), name) for code, name, colour in CLASSES]
    return QgsPalettedRasterRenderer(layer.dataProvider(), band, classes)


def share_renderer(layer):
    """The sheltered share of band 1 on the ramp from 0 to 1, whatever the values present: its control
    points at even steps, the colours between them interpolated linearly, as the preview draws them."""
    steps = len(SHARE_RAMP) - 1
    colours = [QColor(*colour) for colour in SHARE_RAMP]
    ramp = QgsGradientColorRamp(colours[0], colours[-1], False,
                                [QgsGradientStop(step / steps, colours[step]) for step in range(1, steps)])
    shader = QgsColorRampShader(0.0, 1.0, ramp, QgsColorRampShader.Interpolated, QgsColorRampShader.Continuous)
    shader.setColorRampItemList([
        QgsColorRampShader.ColorRampItem(step / steps, colour, '{:g}'.format(step / steps))
        for step, colour in enumerate(colours)])
    legend = QgsColorRampLegendNodeSettings()
    legend.setUseContinuousLegend(True)
    legend.setMinimumLabel('0: exposed to all the wind')
    legend.setMaximumLabel('1: sheltered from all the wind')
    shader.setLegendSettings(legend)
    raster_shader = QgsRasterShader(0.0, 1.0)
    raster_shader.setRasterShaderFunction(shader)
    renderer = QgsSingleBandPseudoColorRenderer(layer.dataProvider(), 1, raster_shader)
    renderer.setClassificationMin(0.0)
    renderer.setClassificationMax(1.0)
    return renderer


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
