"""leemap.measures, rose_measures and topex over NumPy arrays: the bands of leemap-map --measure on
the same raster, bit for bit, for every type of elevation, cells without data, every quadrant,
with and without a reach, the rose's means and topex; and on Dask arrays of any chunking the
values of the run in memory."""

import numpy
import pytest

import leemap
from conftest import EVERY_WIND, chunkings, needs_leemap_map, run_map, terrain_of, write_geotiff

ROWS, COLUMNS = 41, 53
SQUARE = (500000.0, 30.0, 0.0, 9100000.0, 0.0, -30.0)
OBLONG = (500000.0, 20.0, 0.0, 9100000.0, 0.0, -30.0)
# leemap-map takes 360 as the wind from 0, one band for both.
WINDS = [wind for wind in EVERY_WIND if wind != 360]


def with_holes(elevation, seed):
    """The elevations with cells without data (NaN) scattered and in a run along a row."""
    elevation = elevation.astype(numpy.float64 if elevation.dtype == numpy.float64 else numpy.float32)
    elevation[numpy.random.default_rng(seed).random(elevation.shape) < 0.04] = numpy.nan
    elevation[12, 4:30] = numpy.nan
    return elevation


def bands_of(planes, names):
    """The measures as leemap-map's bands: for each wind its measures in the order given."""
    return numpy.stack([planes[name] for name in names], axis=1).reshape(-1, *planes[names[0]].shape[-2:])


def differences(got, expected):
    """Where two float arrays differ bit for bit (NaN equal to NaN of the same bits)."""
    unequal = numpy.argwhere(got.view(numpy.uint32) != expected.view(numpy.uint32))
    if len(unequal) == 0:
        return ""
    at = tuple(unequal[0])
    return f"{len(unequal)} cells differ, the first at {at}: {got[at]!r} where leemap-map gives {expected[at]!r}"


TYPES = [("int16", "mask"), ("uint8", "none"), ("int32", "value"), ("float32", "nan"), ("float64", "value")]


@needs_leemap_map
@pytest.mark.parametrize("dtype,without", TYPES, ids=[f"{d}-{w}" for d, w in TYPES])
def test_the_measure_bands_of_leemap_map_for_every_type(tmp_path, dtype, without):
    elevation = terrain_of(dtype, ROWS, COLUMNS, seed=len(dtype) + 3 * len(without))
    mask = numpy.random.default_rng(5).random(elevation.shape) < 0.05
    mask[20, 3:40] = True
    nodata, given, stored = None, elevation, elevation
    if without == "value":
        nodata = -9999
        stored = given = numpy.where(mask, numpy.array(nodata, dtype=elevation.dtype), elevation)
    elif without == "nan":
        stored = given = numpy.where(mask, numpy.nan, elevation).astype(elevation.dtype)
    elif without == "mask":
        given = numpy.ma.masked_array(elevation, mask)
    source = write_geotiff(tmp_path / "dem.tif", stored, SQUARE, nodata=nodata,
                           mask=mask if without == "mask" else None)
    winds = WINDS[::2]
    names = ["depth", "distance", "angle"]
    bands, _, _ = run_map("--measure", ",".join(names), "--wind", ",".join(map(str, winds)), "--angle", "6",
                          source, tmp_path / "measures.tif")
    planes = leemap.measures(given, 30, winds, 6, nodata=nodata)
    assert list(planes) == names
    assert all(plane.dtype == numpy.float32 and plane.shape == (len(winds), ROWS, COLUMNS)
               for plane in planes.values())
    assert differences(bands_of(planes, names), bands) == ""
    if without != "none":
        assert numpy.isnan(planes["depth"][:, mask]).all() and numpy.isnan(planes["angle"][:, mask]).all()


# Measures in any order, alone or together; a reach of whole cells (60 m: the cells exactly at it
# count), of a fraction of them, and none; square and oblong cells.
RUNS = [
    ("angle,depth", 250, (20, 30), OBLONG),
    ("distance", None, 30, SQUARE),
    ("angle", 60, 30, SQUARE),
    ("angle", None, (20, 30), OBLONG),
    ("depth,angle,distance", 95.5, (20, 30), OBLONG),
]


@needs_leemap_map
@pytest.mark.parametrize("names,reach,cell,transform", RUNS, ids=[f"{r[0]}-reach {r[1]}" for r in RUNS])
def test_every_wind_with_and_without_a_reach(tmp_path, names, reach, cell, transform):
    elevation = with_holes(terrain_of("float32", ROWS, COLUMNS, seed=17), seed=6)
    source = write_geotiff(tmp_path / "dem.tif", elevation, transform)
    options = ["--reach", reach] if reach is not None else []
    bands, _, _ = run_map("--measure", names, *options, "--wind", ",".join(map(str, WINDS)), "--angle", "7.5",
                          source, tmp_path / "measures.tif")
    planes = leemap.measures(elevation, cell, WINDS, 7.5, names.split(","), reach=reach)
    assert differences(bands_of(planes, names.split(",")), bands) == ""
    # One wind gives each measure's plane alone.
    one = leemap.measures(elevation, cell, 200, 7.5, names.split(","), reach=reach)
    for m, name in enumerate(one):
        assert one[name].shape == (ROWS, COLUMNS)
        assert differences(one[name], bands[WINDS.index(200) * len(one) + m]) == "", name


@needs_leemap_map
def test_the_angle_alone_needs_no_inflection_angle(tmp_path):
    elevation = terrain_of("int16", ROWS, COLUMNS, seed=19)
    source = write_geotiff(tmp_path / "dem.tif", elevation, SQUARE)
    bands, _, _ = run_map("--measure", "angle", "--reach", "400", "--wind", "30,200", source, tmp_path / "a.tif")
    angles = leemap.measures(elevation, 30, [30, 200], None, "angle", reach=400)
    assert angles.tobytes() == bands.tobytes()
    # An inflection angle changes no shelter angle.
    assert leemap.measures(elevation, 30, [30, 200], 45, "angle", reach=400).tobytes() == bands.tobytes()


@needs_leemap_map
def test_the_reach_in_metres_on_elevations_in_feet(tmp_path):
    # A grid in US survey feet, the elevations in its unit: the reach of 300 m is 984.25 of its feet.
    elevation = terrain_of("int16", ROWS, COLUMNS, seed=23)
    source = write_geotiff(tmp_path / "dem.tif", elevation, (6000000.0, 100.0, 0.0, 2000000.0, 0.0, -100.0),
                           srs="EPSG:2227")
    bands, _, _ = run_map("--measure", "angle", "--reach", "300", "--wind", "0,100,250", source, tmp_path / "a.tif")
    angles = leemap.measures(elevation, 100, [0, 100, 250], None, "angle", reach=300,
                             elevation_unit="US survey foot")
    assert differences(angles, bands) == ""
    assert differences(leemap.measures(elevation, 100, [0, 100, 250], None, "angle", reach=300), bands) != ""


@needs_leemap_map
def test_the_means_of_leemap_map_rose_and_topex(tmp_path):
    elevation = with_holes(terrain_of("float64", ROWS, COLUMNS, seed=29), seed=7)
    source = write_geotiff(tmp_path / "dem.tif", elevation, OBLONG)
    # Directions on two lines (360 beside 0), a weight of 0, weights on any scale.
    rose = [(0, 12.5), (45, 3), (90, 0), (135, 7.25), (200, 1), (360, 2.5), (300, 30), (45, 1)]
    (tmp_path / "rose.csv").write_text("direction,weight\n" + "".join(f"{d},{w}\n" for d, w in rose))
    names = ["angle", "depth", "distance"]
    bands, _, _ = run_map("--measure", ",".join(names), "--reach", "150", "--rose", tmp_path / "rose.csv",
                          "--angle", "5", source, tmp_path / "means.tif")
    means = leemap.rose_measures(elevation, (20, 30), rose, 5, names, reach=150)
    assert differences(numpy.stack([means[name] for name in names]), bands) == ""
    assert leemap.rose_measures(elevation, (20, 30), dict(rose[:3]), 5, "depth").shape == (ROWS, COLUMNS)
    bands, _, _ = run_map("--measure", "topex", "--reach", "200", source, tmp_path / "topex.tif")
    topex = leemap.topex(elevation, (20, 30), 200)
    assert topex.dtype == numpy.float32 and differences(topex, bands[0]) == ""


def test_the_measures_keep_to_the_classes_on_threads():
    # Depth is above 0 exactly where the cell is Protected, and so is distance; a Protected cell's
    # shelter angle, every cell upwind taken, is above the inflection angle. Threads change nothing.
    elevation = with_holes(terrain_of("float32", 70, 60, seed=31), seed=8)
    for cell in (30, (20, 30)):
        classes = leemap.exposure(elevation, cell, EVERY_WIND, 10.5)
        one = leemap.measures(elevation, cell, EVERY_WIND, 10.5, threads=1)
        many = leemap.measures(elevation, cell, EVERY_WIND, 10.5, threads=5)
        assert all(one[name].tobytes() == many[name].tobytes() for name in one)
        data = classes != leemap.NO_DATA
        assert ((one["depth"] > 0) == (classes == leemap.PROTECTED))[data].all()
        assert ((one["distance"] > 0) == (classes == leemap.PROTECTED))[data].all()
        assert (one["angle"][classes == leemap.PROTECTED] > 10.5).all()
        assert numpy.isnan(one["depth"][~data]).all() and numpy.isnan(one["angle"][~data]).all()
    # One wind's lines in parts, each on a thread; the angle alone, with and without a reach.
    for wind in (0, 45, 200, 290):
        for names, reach in ((["depth", "distance", "angle"], None), (["angle"], 100), (["angle"], None)):
            one = leemap.measures(elevation, (20, 30), wind, 10.5, names, reach=reach, threads=1)
            for threads in (2, 7, 200):
                many = leemap.measures(elevation, (20, 30), wind, 10.5, names, reach=reach, threads=threads)
                assert all(one[name].tobytes() == many[name].tobytes() for name in names), (wind, names, threads)


da = pytest.importorskip("dask.array")
dask = pytest.importorskip("dask")


def rasters():
    """Whole 16-bit elevations with masked cells (measured over the whole raster), and integers
    beyond 16 bits and floats with NaN cells (tile by tile)."""
    whole = terrain_of("int16", 47, 58, seed=21)
    mask = numpy.random.default_rng(1).random(whole.shape) < 0.05
    return {"int16 masked": numpy.ma.masked_array(whole, mask), "uint16": terrain_of("uint16", 39, 61, seed=23),
            "float32 with NaN": with_holes(terrain_of("float32", 52, 45, seed=22), seed=2)}


def by_windows(lazy):
    """Whether a lazy result is measured tile by tile from windows, not over the whole raster."""
    return any(str(key).startswith("_measure_window") for key in dict(lazy.__dask_graph__()))


# Winds whose lines do not run straight on cells of 20 by 30 m: all but those along the axes.
ASKEW = [wind for wind in EVERY_WIND if wind % 90 != 0]


@pytest.mark.parametrize("kind", list(rasters()))
def test_tiles_of_the_angle_within_a_reach_give_the_values_of_one_run(kind):
    # Each tile from a window that reaches the reach beyond it: 60 m is 2 and 3 cells exactly,
    # the cells at the reach counting; 200 m reaches beyond the thin chunks' neighbours. Whole
    # 16-bit elevations go by windows only where no wind's lines run straight, in the raster or in
    # a window (as thin windows of lines stepping now and then may).
    elevation = rasters()[kind]
    whole = kind == "int16 masked"
    windowed = set()
    for winds in (EVERY_WIND, ASKEW) if whole else (EVERY_WIND,):
        for reach in (60, 200):
            expected = leemap.measures(elevation, (20, 30), winds, None, "angle", reach=reach)
            for name, chunks in chunkings(*elevation.shape, seed=reach).items():
                tiled = da.from_array(elevation, chunks=chunks, asarray=False)
                lazy = leemap.measures(tiled, (20, 30), winds, None, "angle", reach=reach)
                assert lazy.dtype == numpy.float32 and lazy.chunks[1:] == tiled.chunks
                if by_windows(lazy):
                    windowed.add(name)
                if whole and winds is EVERY_WIND:
                    assert not by_windows(lazy), name
                elif not whole:
                    assert by_windows(lazy), name
                got = lazy.compute(scheduler="synchronous")
                assert differences(got, expected) == "", f"{name}, reach {reach}"
    if whole:
        assert {"one chunk", "chunks of one column"} <= windowed


# Winds in every quadrant, on the axes and the diagonals.
TILE_WINDS = [0, 30, 45, 90, 120, 135, 180, 200, 225, 270, 300, 315]


@pytest.mark.parametrize("kind", list(rasters()))
def test_tiles_of_depth_and_distance_give_the_values_of_one_run(kind):
    # A wavefront: each tile takes with the obstacles of its classes the state of every line that
    # enters it, from the tile above and the tile before, and hands on its own; the lines that
    # pass a tile's corner go by the tiles beside it.
    elevation = rasters()[kind]
    expected = leemap.measures(elevation, (20, 30), TILE_WINDS, 7.5, ["depth", "distance"])
    for name, chunks in chunkings(*elevation.shape, seed=len(kind)).items():
        tiled = da.from_array(elevation, chunks=chunks, asarray=False)
        lazy = leemap.measures(tiled, (20, 30), TILE_WINDS, 7.5, ["distance", "depth"])
        assert list(lazy) == ["distance", "depth"]
        assert lazy["depth"].chunks[1:] == tiled.chunks and not by_windows(lazy["depth"])
        got = dask.compute(lazy, scheduler="synchronous")[0]
        for measure in expected:
            assert differences(got[measure], expected[measure]) == "", f"{name}, {measure}"


def test_a_tile_of_depth_hands_on_the_lines_of_its_corner_alone():
    # The states that a tile hands on are those of the lines that cross it and the tiles below and
    # after it: no more than their rows and columns, whatever the raster upwind.
    elevation = terrain_of("float32", 60, 80, seed=5)
    for wind in ("30", "120", "200", "300"):
        _, below, after, states = leemap._leemap.measure_tile(
            elevation[20:40, 30:55], None, None, 1.0, 0.0, 20.0, 30.0, wind, "7.5", ["depth"], False, False, 60, 80,
            20, 30, None, None, None, None, 20, 25)
        assert 0 < len(states) <= (20 + 20) + (25 + 25), wind
        assert len(numpy.unique(states["line"])) == len(states)


def test_tiles_of_topex_the_rose_and_the_measures_together():
    elevation = rasters()["float32 with NaN"]
    rose = {0: 1, 45: 2, 100: 0.5, 200: 3, 300: 1.5, 360: 1}
    for name, chunks in chunkings(*elevation.shape, seed=4).items():
        tiled = da.from_array(elevation, chunks=chunks)
        topex = leemap.topex(tiled, 30, 100)
        assert topex.chunks == tiled.chunks
        assert differences(topex.compute(scheduler="threads"), leemap.topex(elevation, 30, 100)) == "", name
        # The rose's means of each tile from its measures.
        for names in (["angle"], ["distance", "angle", "depth"]):
            means = leemap.rose_measures(tiled, 30, rose, 6, names, reach=75)
            expected = leemap.rose_measures(elevation, 30, rose, 6, names, reach=75)
            got = dask.compute(means, scheduler="threads")[0]
            for measure in names:
                assert means[measure].chunks == tiled.chunks
                assert differences(got[measure], expected[measure]) == "", f"{name}, mean {measure}"
        # Depth and distance in their wavefront beside the angle without a reach (one task over the
        # whole raster, then the chunks) and beside the angle within a reach (by windows).
        for reach in (None, 100):
            lazy = leemap.measures(tiled, 30, [45, 200], 6, reach=reach)
            expected = leemap.measures(elevation, 30, [45, 200], 6, reach=reach)
            assert by_windows(lazy["angle"]) == (reach is not None)
            got = dask.compute(lazy, scheduler="threads")[0]
            for measure in expected:
                assert lazy[measure].chunks[1:] == tiled.chunks
                assert differences(got[measure], expected[measure]) == "", f"{name}, {measure}, reach {reach}"


class Unreadable:
    """An array whose cells may not be read: building the graph must not touch them."""
    shape = (100, 120)
    dtype = numpy.dtype("int16")
    ndim = 2

    def __getitem__(self, index):
        raise AssertionError("the raster was read while the graph was built")


def test_the_graph_is_built_without_reading_the_raster():
    tiled = da.from_array(Unreadable(), chunks=(30, 50), asarray=False, meta=numpy.empty((0, 0), numpy.int16))
    # One task a tile for all its winds, which it sweeps on its threads.
    assert leemap.measures(tiled, 30, [10, 200], None, "angle", reach=90).numblocks == (1, 4, 3)
    assert list(leemap.measures(tiled, 30, [10, 200], 6)) == ["depth", "distance", "angle"]
    assert leemap.measures(tiled, 30, [10, 200], 6, "depth").numblocks == (2, 4, 3)
    assert leemap.topex(tiled, 30, 90).numblocks == (4, 3)


def test_a_tile_holds_the_window_of_its_reach(monkeypatch):
    # A reach of 90 m over cells of 30 by 20 m: a tile reads 4 rows and 5 columns beyond it on
    # every side (a cell within the reach lies at most 3 rows and 4 columns away, and one more of
    # each for the roundings), as far as the raster goes. Whole 16-bit elevations take the whole
    # raster in one task.
    from leemap import _tiles
    windows = []
    measure_window = _tiles._measure_window

    def recorded(window, function, arguments, place, tile):
        windows.append((place[2:], window.shape))
        return measure_window(window, function, arguments, place, tile)

    monkeypatch.setattr(_tiles, "_measure_window", recorded)
    for dtype in ("float32", "int16"):
        windows.clear()
        elevation = terrain_of(dtype, 60, 70, seed=3)
        lazy = leemap.topex(da.from_array(elevation, chunks=(20, 35)), (20, 30), 90)
        assert differences(lazy.compute(scheduler="synchronous"), leemap.topex(elevation, (20, 30), 90)) == ""
        if dtype == "int16":
            assert windows == []
        else:
            assert sorted(windows) == [((0, 0), (24, 40)), ((0, 30), (24, 40)), ((16, 0), (28, 40)),
                                       ((16, 30), (28, 40)), ((36, 0), (24, 40)), ((36, 30), (24, 40))]


def test_a_window_takes_only_the_angle_within_a_reach():
    # The module measures a window of a raster along the raster's lines only where no cell beyond
    # the window can count and the window's lines give the raster's angles: depth, distance, the
    # unlimited angle, and the angle of whole 16-bit elevations on straight lines are refused there.
    window = numpy.zeros((10, 12), numpy.float32)
    for names, reach in ((["depth"], None), (["angle"], None), (["angle", "distance"], 100)):
        with pytest.raises(ValueError, match="whole raster"):
            leemap._leemap.measure(window, None, None, 1.0, 0.0, 30.0, 30.0, ["200"], "6", names, reach, "metre",
                                   False, False, 1, (40, 40, 5, 5))
    # Whole 16-bit elevations on the straight lines of an axis or of a diagonal of square cells.
    whole = window.astype(numpy.int16)
    for wind in ("180", "135", "200"):
        arguments = (None, None, 1.0, 0.0, 30.0, 30.0, [wind], "6", ["angle"], 100, "metre", False, False, 1)
        if wind == "200":
            assert leemap._leemap.measure(whole, *arguments, (40, 40, 5, 5)).shape == (1, 1, 10, 12)
            continue
        with pytest.raises(ValueError, match="straight lines"):
            leemap._leemap.measure(whole, *arguments, (40, 40, 5, 5))
    with pytest.raises(ValueError, match="does not lie in its raster"):
        leemap._leemap.measure(window, None, None, 1.0, 0.0, 30.0, 30.0, ["200"], "6", ["angle"], 100, "metre",
                               False, False, 1, (40, 40, 35, 5))
