"""How the results are shown when they are loaded: the classes in the tools' colours, the share of a
wind rose on a sequential ramp from 0 to 1 with its legend."""

from qgis.core import (QgsColorRampLegendNodeSettings, QgsColorRampShader, QgsGradientColorRamp,
                       QgsPalettedRasterRenderer, QgsProcessingLayerPostProcessorInterface, QgsRasterShader,
                       QgsSingleBandPseudoColorRenderer)
from qgis.PyQt.QtGui import QColor

from .class_colours import EXPOSED, PROTECTED

# The share runs from a pale tint (exposed to every wind of the rose) to the Protected blue
# (sheltered from all of it).
SHARE_LOW = (247, 249, 255)
SHARE_STEPS = 5


def class_renderer(layer):
    """The classes of band 1 by name and colour; 0 is the band's no data and stays transparent."""
    classes = [QgsPalettedRasterRenderer.Class(1, QColor(*PROTECTED), 'Protected'),
               QgsPalettedRasterRenderer.Class(2, QColor(*EXPOSED), 'Exposed')]
    return QgsPalettedRasterRenderer(layer.dataProvider(), 1, classes)


def share_renderer(layer):
    """The sheltered share of band 1 on a continuous ramp from 0 to 1, whatever the values present."""
    ramp = QgsGradientColorRamp(QColor(*SHARE_LOW), QColor(*PROTECTED))
    shader = QgsColorRampShader(0.0, 1.0, ramp, QgsColorRampShader.Interpolated, QgsColorRampShader.Continuous)
    shader.setColorRampItemList([
        QgsColorRampShader.ColorRampItem(step / (SHARE_STEPS - 1), ramp.color(step / (SHARE_STEPS - 1)),
                                         '{:g}'.format(step / (SHARE_STEPS - 1)))
        for step in range(SHARE_STEPS)])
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
    """Gives a loaded result its renderer. Processing takes each styler over; the last one made is
    kept here too, so that Python does not collect it before Processing has used it."""

    kept = None

    def __init__(self, make_renderer):
        super().__init__()
        self.make_renderer = make_renderer

    @classmethod
    def create(cls, make_renderer):
        cls.kept = cls(make_renderer)
        return cls.kept

    def postProcessLayer(self, layer, context, feedback):
        layer.setRenderer(self.make_renderer(layer))
        layer.triggerRepaint()
