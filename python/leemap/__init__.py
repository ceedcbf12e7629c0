"""LEEMAP from Python: the exposure of elevation rasters to wind, cell for cell as leemap-map
maps it, over NumPy arrays in memory (this module), xarray rasters with their coordinates and
Dask arrays of any chunking (leemap.xarray).

The model: the wind travels along straight lines parallel to its direction; along each line the
last exposed cell is the obstacle, and a cell strictly below the surface that descends from the
obstacle's top downwind at the inflection angle is Protected (1); any other cell is Exposed (2)
and becomes the line's new obstacle; a cell without data is 0 and no obstacle. Directions are
degrees clockwise from north (the top of the array), where the wind comes from.
"""

from . import _arrays
from . import _leemap

__all__ = ["exposure", "sheltered_share", "PROTECTED", "EXPOSED", "NO_DATA", "SHARE_NO_DATA"]

NO_DATA = 0
PROTECTED = 1
EXPOSED = 2
SHARE_NO_DATA = -1.0


def _is_dask(array):
    return type(array).__module__.split(".")[0] == "dask"


def exposure(elevation, cell_size, wind, angle, *, nodata=None, geographic=False, latitude=None,
             elevation_unit="metre", threads=None):
    """The class of every cell for the wind: uint8, 1 Protected, 2 Exposed, 0 no data.

    elevation: a 2-D array of integers or real numbers, row 0 the north row and column 0 the west
        column; strided views and masked arrays too. NaN cells, cells equal to ``nodata`` (floats
        within GDAL's tolerance of it) and masked cells have no data. 8- and 16-bit integers are
        taken as they are, any other type as the nearest number of the model; a value beyond the
        model's numbers (about 1.7e38) raises ValueError. A Dask array gives a lazy result, tile by
        tile, the same bytes.
    cell_size: the size of a cell in the unit of the elevations, one number or (width, height);
        with ``geographic=True`` in degrees, every cell taken at ``latitude`` (degrees north) and
        the elevations in ``elevation_unit`` (metres, feet or US survey feet).
    wind: a direction from 0 to 360 (a 2-D result), or a sequence of them (3-D, one plane a wind,
        in order), run on ``threads`` threads (None: one a core).
    angle: the inflection angle, from 0 to 89 degrees.
    """
    width, height = _arrays.ground_cells(_leemap, cell_size, geographic, latitude, elevation_unit)
    texts, single = _arrays.winds(wind)
    angle_text = _arrays.number_text(angle, "angle")
    count = _arrays.threads(threads)
    if _is_dask(elevation):
        from . import _tiles
        classes = _tiles.exposure(elevation, (width, height), texts, angle_text, _arrays.no_data(nodata))
        return classes[0] if single else classes
    array, mask = _arrays.elevations(elevation)
    classes = _leemap.classify(array, mask, _arrays.no_data(nodata), 1.0, 0.0, width, height, texts, angle_text,
                               False, False, count)
    return classes[0] if single else classes


def sheltered_share(elevation, cell_size, rose, angle, *, nodata=None, geographic=False, latitude=None,
                    elevation_unit="metre", threads=None):
    """The share of a wind rose from which each cell is Protected: float32 from 0 to 1, -1 where the
    elevations have no data, the sum of ``leemap-map --rose``.

    rose: (direction, weight) pairs, or a mapping of direction to weight, weights on any scale from
        0: in each cell the weights of the lines whose wind protects it, added in the rose's order in
        double, over the sum of all weights, rounded once to float32. A direction on several lines
        (360 is the wind from 0) is swept once, each line adding its weight; a direction whose
        every weight is 0 is not swept.
    The other arguments are those of ``exposure``.
    """
    width, height = _arrays.ground_cells(_leemap, cell_size, geographic, latitude, elevation_unit)
    lines = _arrays.rose_lines(rose)
    angle_text = _arrays.number_text(angle, "angle")
    count = _arrays.threads(threads)
    if _is_dask(elevation):
        from . import _tiles
        return _tiles.sheltered_share(elevation, (width, height), lines, angle_text, _arrays.no_data(nodata))
    array, mask = _arrays.elevations(elevation)
    return _leemap.shares(array, mask, _arrays.no_data(nodata), 1.0, 0.0, width, height, lines, angle_text,
                          False, False, count)
