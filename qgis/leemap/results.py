"""The results as they are loaded: each layer named by its wind, as "Exposure from 200° (angle 6°)",
or by its band's description, as "Shelter angle, wind from 200°, reach 300 m"; and a result of several
bands loaded as a group of layers, one a band, each drawing its own band. The winds and units come
from the bands' metadata (LEEMAP_WIND, LEEMAP_ANGLE, LEEMAP_UNIT)."""

from qgis.core import QgsLayerTree, QgsRasterLayer

from .styles import class_renderer, measure_renderer, share_renderer


def band_metadata(path, descriptions=None):
    """The metadata of each band of the raster at `path`, a dict a band; none where GDAL cannot
    read it. Each band's description goes into `descriptions`, where given."""
    from osgeo import gdal  # Processing, which the plugin runs in, stands on GDAL's Python
    try:
        dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY)
    except RuntimeError:
        dataset = None
    if dataset is None:
        return []
    bands = [dataset.GetRasterBand(band) for band in range(1, dataset.RasterCount + 1)]
    if descriptions is not None:
        descriptions.extend(band.GetDescription() for band in bands)
    return [band.GetMetadata() or {} for band in bands]


def angle_text(metadata):
    angle = metadata.get('LEEMAP_ANGLE')
    return ' (angle {}°)'.format(angle) if angle else ''


def exposure_name(metadata, band):
    """"Exposure from 200° (angle 6°)", or by the band's number where it names no wind."""
    wind = metadata.get('LEEMAP_WIND')
    if not wind:
        return 'Exposure, band {}'.format(band)
    return 'Exposure from {}°{}'.format(wind, angle_text(metadata))


def share_name(metadata, rose):
    return 'Sheltered share of the wind rose {}{}'.format(rose, angle_text(metadata))


def show_exposure(layer, project):
    """Band 1's classes, the layer named by its wind; with several bands, the layer and one of each
    further band in a group in its place, of which one at a time is shown."""
    metadata = band_metadata(layer.source())
    bands = layer.bandCount()
    metadata += [{}] * (bands - len(metadata))
    show_bands(layer, project, 'Exposure from {} directions{}'.format(bands, angle_text(metadata[0])),
               lambda shown, band: (exposure_name(metadata[band - 1], band), class_renderer(shown, band)))


def show_measures(layer, project):
    """Each measure's band on its ramp, named by its description, as show_exposure shows bands."""
    descriptions = []
    metadata = band_metadata(layer.source(), descriptions)
    bands = layer.bandCount()
    metadata += [{}] * (bands - len(metadata))
    descriptions += [''] * (bands - len(descriptions))

    def named(shown, band):
        name = descriptions[band - 1] or 'Shelter measure, band {}'.format(band)
        return name, measure_renderer(shown, band, metadata[band - 1].get('LEEMAP_UNIT', ''))

    show_bands(layer, project, 'Shelter measures of {} bands'.format(bands), named)


def show_bands(layer, project, group_name, named):
    """Band 1 drawn in `layer`, each further band in a layer of its own, all in a group in the
    layer's place of which one at a time is shown; `named(layer, band)` gives a band's layer name and
    renderer."""
    name, renderer = named(layer, 1)
    layer.setRenderer(renderer)
    layer.setName(name)
    layer.triggerRepaint()
    bands = layer.bandCount()
    if bands < 2:
        return
    root = project.layerTreeRoot()
    node = root.findLayer(layer.id())
    parent = node.parent() if node is not None else root
    index = 0
    for at, child in enumerate(parent.children()):
        if QgsLayerTree.isLayer(child) and child.layerId() == layer.id():
            index = at
    group = parent.insertGroup(index, group_name)
    if node is not None:
        group.addChildNode(node.clone())
        parent.removeChildNode(node)
    for band in range(2, bands + 1):
        other = QgsRasterLayer(layer.source(), '', 'gdal')
        name, renderer = named(other, band)
        other.setName(name)
        other.setRenderer(renderer)
        project.addMapLayer(other, False)
        group.addLayer(other)
    group.setIsMutuallyExclusive(True, 0)


def show_share(layer, rose):
    """The share on its ramp, the layer named by its rose."""
    metadata = band_metadata(layer.source())
    layer.setRenderer(share_renderer(layer))
    layer.setName(share_name(metadata[0] if metadata else {}, rose))
    layer.triggerRepaint()
