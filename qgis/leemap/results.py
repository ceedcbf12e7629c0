"""The results as they are loaded: each layer named by its wind, as "Exposure from 200° (angle 6°)",
and an exposure map of several directions loaded as a group of layers, one a direction, each drawing
the classes of its own band. The winds come from the bands' metadata (LEEMAP_WIND, LEEMAP_ANGLE)."""

from qgis.core import QgsLayerTree, QgsRasterLayer

from .styles import class_renderer, share_renderer


def band_metadata(path):
    """The metadata of each band of the raster at `path`, a dict a band; none where GDAL cannot
    read it."""
    from osgeo import gdal  # Processing, which the plugin runs in, stands on GDAL's Python
    try:
        dataset = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY)
    except RuntimeError:
        dataset = None
    if dataset is None:
        return []
    return [dataset.GetRasterBand(band).GetMetadata() or {} for band in range(1, dataset.RasterCount + 1)]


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
    layer.setRenderer(class_renderer(layer, 1))
    layer.setName(exposure_name(metadata[0], 1))
    layer.triggerRepaint()
    if bands < 2:
        return
    root = project.layerTreeRoot()
    node = root.findLayer(layer.id())
    parent = node.parent() if node is not None else root
    index = 0
    for at, child in enumerate(parent.children()):
        if QgsLayerTree.isLayer(child) and child.layerId() == layer.id():
            index = at
    group = parent.insertGroup(index, 'Exposure from {} directions{}'.format(bands, angle_text(metadata[0])))
    if node is not None:
        group.addChildNode(node.clone())
        parent.removeChildNode(node)
    for band in range(2, bands + 1):
        other = QgsRasterLayer(layer.source(), exposure_name(metadata[band - 1], band), 'gdal')
        other.setRenderer(class_renderer(other, band))
        project.addMapLayer(other, False)
        group.addLayer(other)
    group.setIsMutuallyExclusive(True, 0)


def show_share(layer, rose):
    """The share on its ramp, the layer named by its rose."""
    metadata = band_metadata(layer.source())
    layer.setRenderer(share_renderer(layer))
    layer.setName(share_name(metadata[0] if metadata else {}, rose))
    layer.triggerRepaint()
