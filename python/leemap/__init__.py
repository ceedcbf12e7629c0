"""LEEMAP from Python: the exposure of elevation rasters to wind, cell for cell as leemap-map
maps it, over NumPy arrays in memory (this module), xarray rasters with their coordinates and
Dask arrays of any chunking (leemap.xarray).

The model: the wind travels along straight lines parallel to its direction; along each line the
last exposed cell is the obstacle, and a cell strictly below the surface that descends from the
obstacle's top downwind at the inflection angle is Protected (1); any other cell is Exposed (2)
and becomes the line's new obstacle; a cell without data is 0 and no obstacle. Directions are
degrees clockwise from north (the top of the array), where the wind comes from.

How sheltered a cell is comes from the same lines (``measures``, ``rose_measures``, ``topex``):
how far below the sheltering surface it lies, how far away its obstacle stands, and the shelter
angle, the steepest rise to a cell upwind.
"""

from . import _arrays
from . import _leemap

__all__ = ["exposure", "sheltered_share", "measures", "rose_measures", "topex", "PROTECTED", "EXPOSED", "NO_DATA",
           "SHARE_NO_DATA", "MEASURE_NO_DATA"]

NO_DATA = _leemap.NO_DATA
PROTECTED = _leemap.PROTECTED
EXPOSED = _leemap.EXPOSED
SHARE_NO_DATA = _leemap.SHARE_NO_DATA
# The measures' value where a cell has none, as in leemap-map's measure bands: NaN, which no
# measure takes.
MEASURE_NO_DATA = _leemap.MEASURE_NO_DATA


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


def _measured(elevation, function, arguments, leading, tiles):
    """The module's measures of the elevations, over a NumPy array or lazily over a Dask array by
    `tiles` (an _arrays.MeasureTiles)."""
    if _is_dask(elevation):
        from . import _tiles
        return _tiles.measures(elevation, function, arguments, leading, tiles)
    array, mask = _arrays.elevations(elevation)
    return getattr(_leemap, function)(array, mask, *arguments, None)


def measures(elevation, cell_size, wind, angle=None, measures=_arrays.MEASURES, *, reach=None, nodata=None,
             geographic=False, latitude=None, elevation_unit="metre", threads=None):
    """How sheltered each cell is along the wind's lines, as ``leemap-map --measure`` gives it:
    float32, NaN (MEASURE_NO_DATA) where the elevations have no data.

    measures: a name, or a sequence of them in any order (a mapping of name to array, in that
        order), of
        depth     how far the cell lies below the sheltering surface of its line at the inflection
                  angle, in the unit of the elevations: above 0 exactly where it is Protected, 0
                  or below where it is Exposed, 0 for the first cell of a line;
        distance  how far away horizontally the obstacle of that surface stands, in the unit of
                  the elevations; 0 where the cell is Exposed;
        angle     the shelter angle: the steepest rise to a cell upwind on its line, in degrees,
                  below 0 where every cell in reach lies lower; NaN for a cell with no cell
                  upwind in reach. Without a reach every cell upwind counts, and then the cell is
                  Protected at an inflection angle exactly where its shelter angle is above it.
    angle: the inflection angle of depth and distance, from 0 to 89 degrees; the shelter angle
        needs none.
    reach: how far upwind the shelter angle looks, in metres (turned into ``elevation_unit``, as
        leemap-map turns --reach); None: every cell upwind.
    wind: a direction (each measure's array 2-D) or a sequence of them (3-D, a plane a wind).
    The other arguments are those of ``exposure``. A Dask array gives a lazy result, the values
    of one run: depth and distance tile by tile in a wavefront, each tile taking the state of the
    lines that enter it from the tiles upwind; the shelter angle within a reach tile by tile, each
    tile from a window of the array that reaches the reach beyond it. The angle without a reach,
    which takes every cell upwind, and the angle of whole 16-bit elevations (8- and 16-bit
    integers) where a wind's lines run straight (the axes, the diagonals of square cells) in the
    raster or in a tile's window, where it follows hulls from the start of each line, go in one
    task over the whole array (which that task holds).
    """
    width, height = _arrays.ground_cells(_leemap, cell_size, geographic, latitude, elevation_unit)
    texts, single = _arrays.winds(wind)
    names, single_measure = _arrays.measure_names(measures)
    angle_text = _arrays.measure_angle(angle, names)
    reach = _arrays.reach_metres(reach, names)
    nodata, count = _arrays.no_data(nodata), _arrays.threads(threads)
    if _is_dask(elevation):
        from . import _tiles
        values = _tiles.measures_of_winds(elevation, (width, height), texts, angle_text, names, nodata, reach,
                                          elevation_unit, threads=count)
    else:
        array, mask = _arrays.elevations(elevation)
        values = _leemap.measure(array, mask, nodata, 1.0, 0.0, width, height, texts, angle_text, names, reach,
                                 elevation_unit, False, False, count, None)
    return _arrays.measure_planes(values, names, single, single_measure)


def rose_measures(elevation, cell_size, rose, angle=None, measures=_arrays.MEASURES, *, reach=None, nodata=None,
                  geographic=False, latitude=None, elevation_unit="metre", threads=None):
    """Each measure's mean over a wind rose, as ``leemap-map --measure ... --rose`` gives it:
    float32, NaN where the elevations have no data.

    In each cell the sum of weight x value over the rose's lines (in their order, in double) over
    the weights of the lines whose measure the cell has, rounded once: a direction with no cell
    upwind in reach adds neither to the shelter angle's mean, and a cell with none in any
    direction has none. Equal weights over 185 to 215 by 5 with the angle and a reach of 300 give
    the windowed maximum upwind slope of that search distance. The rose and the other arguments
    are those of ``sheltered_share`` and ``measures``; on a Dask array each measure goes as there,
    and each tile's means from its measures.
    """
    width, height = _arrays.ground_cells(_leemap, cell_size, geographic, latitude, elevation_unit)
    lines = _arrays.rose_lines(rose)
    names, single_measure = _arrays.measure_names(measures)
    angle_text = _arrays.measure_angle(angle, names)
    reach = _arrays.reach_metres(reach, names)
    nodata, count = _arrays.no_data(nodata), _arrays.threads(threads)
    if _is_dask(elevation) and names != ["angle"]:
        from . import _tiles
        values = _tiles.rose_measures(elevation, (width, height), lines, angle_text, names, nodata, reach,
                                      elevation_unit, threads=count)
    else:
        arguments = (nodata, 1.0, 0.0, width, height, lines, [], angle_text, names, reach, elevation_unit, False,
                     False, count)
        tiles = _arrays.MeasureTiles(_leemap, (width, height), names, reach, elevation_unit, _leemap.rose_winds(lines))
        values = _measured(elevation, "measure_means", arguments, (len(names),), tiles)
    return _arrays.mean_planes(values, names, single_measure)


def topex(elevation, cell_size, reach, *, nodata=None, geographic=False, latitude=None, elevation_unit="metre",
          threads=None):
    """The topographic exposure index, as ``leemap-map --measure topex`` gives it: in each cell the
    sum over the eight directions N, NE, ... NW of the shelter angle within ``reach`` metres
    above 0, in degrees (float32); a direction with no cell upwind in reach adds 0; NaN where the
    elevations have no data. The other arguments are those of ``measures``."""
    width, height = _arrays.ground_cells(_leemap, cell_size, geographic, latitude, elevation_unit)
    if reach is None:
        raise ValueError("topex needs a reach: how far upwind each direction looks, in metres")
    reach = _arrays.reach_metres(reach, ["angle"])
    arguments = (_arrays.no_data(nodata), 1.0, 0.0, width, height, None, _arrays.TOPEX_WINDS, "0", ["angle"], reach,
                 elevation_unit, False, False, _arrays.threads(threads))
    tiles = _arrays.MeasureTiles(_leemap, (width, height), ["angle"], reach, elevation_unit, _arrays.TOPEX_WINDS)
    return _measured(elevation, "measure_means", arguments, (1,), tiles)[0]
