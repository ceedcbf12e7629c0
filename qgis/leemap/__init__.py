"""LEEMAP in QGIS: the exposure map and the wind climate of leemap-map in the Processing toolbox.

QGIS calls classFactory when it loads the plugin; the modules that need QGIS are imported there,
so that the plugin's own logic (leemap_map, rose_csv) also loads without QGIS.
"""


def classFactory(iface):
    from .plugin import LeemapPlugin
    return LeemapPlugin(iface)
