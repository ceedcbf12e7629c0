"""Dask arrays tile by tile: over random rasters, winds in every quadrant, on the axes and the
diagonals, and chunkings of every shape (one row, one column, uneven, one chunk), the lazy result
equals the run in memory byte for byte; the task graph is built without reading the raster."""

import numpy
import pytest

import leemap
from conftest import EVERY_WIND, chunkings, terrain_of

da = pytest.importorskip("dask.array")


def rasters():
    """Whole 16-bit elevations with masked cells, bytes, and floats with NaN cells."""
    whole = terrain_of("int16", 47, 58, seed=21)
    mask = numpy.random.default_rng(1).random(whole.shape) < 0.05
    floats = terrain_of("float32", 52, 45, seed=22)
    floats[numpy.random.default_rng(2).random(floats.shape) < 0.05] = numpy.nan
    return {"int16 masked": numpy.ma.masked_array(whole, mask), "uint8": terrain_of("uint8", 39, 61, seed=23),
            "float32 with NaN": floats}


@pytest.mark.parametrize("kind", list(rasters()))
def test_tiles_give_the_bytes_of_one_run_for_every_wind_and_chunking(kind):
    elevation = rasters()[kind]
    expected = leemap.exposure(elevation, (20, 30), EVERY_WIND, 7.5)
    for name, chunks in chunkings(*elevation.shape, seed=len(kind), square=16).items():
        tiled = da.from_array(elevation, chunks=chunks, asarray=False)
        lazy = leemap.exposure(tiled, (20, 30), EVERY_WIND, 7.5)
        assert lazy.shape == expected.shape and lazy.dtype == numpy.uint8
        got = lazy.compute(scheduler="synchronous")
        for n, wind in enumerate(EVERY_WIND):
            differ = numpy.argwhere(got[n] != expected[n])
            assert len(differ) == 0, f"{name}, wind {wind}: {len(differ)} cells differ, the first at {differ[0]}"


def test_tiles_on_threads_and_the_rose():
    elevation = terrain_of("float64", 90, 70, seed=24)
    rose = {0: 1, 45: 2, 100: 0.5, 200: 3, 300: 1.5, 360: 1}
    tiled = da.from_array(elevation, chunks=(17, 23))
    classes = leemap.exposure(tiled, 10, [45, 200], 6).compute(scheduler="threads")
    assert classes.tobytes() == leemap.exposure(elevation, 10, [45, 200], 6).tobytes()
    shares = leemap.sheltered_share(tiled, 10, rose, 6)
    assert shares.dtype == numpy.float32 and shares.chunks == tiled.chunks
    assert shares.compute(scheduler="threads").tobytes() == leemap.sheltered_share(elevation, 10, rose, 6).tobytes()


class Unreadable:
    """An array whose cells may not be read: building the graph must not touch them."""
    shape = (100, 120)
    dtype = numpy.dtype("int16")
    ndim = 2

    def __getitem__(self, index):
        raise AssertionError("the raster was read while the graph was built")


def test_the_graph_is_built_without_reading_the_raster():
    tiled = da.from_array(Unreadable(), chunks=(30, 50), asarray=False, meta=numpy.empty((0, 0), numpy.int16))
    lazy = leemap.exposure(tiled, 30, [10, 200], 6)
    assert lazy.numblocks == (2, 4, 3)
    shares = leemap.sheltered_share(tiled, 30, [(10, 1), (200, 1)], 6)
    assert shares.numblocks == (4, 3)


def test_a_tile_holds_its_chunk_and_its_edges():
    # Each tile's task takes the chunk and the edges of its two neighbours upwind, never their classes.
    tiled = da.from_array(numpy.zeros((60, 60), numpy.int16), chunks=20)
    lazy = leemap.exposure(tiled, 30, 200, 6)
    graph = dict(lazy.__dask_graph__())
    tiles = [task for key, task in graph.items() if key[0].startswith("leemap-tile-")]
    assert len(tiles) == 9
    for task in tiles:
        for edge in task[2:4]:
            assert edge is None or edge[0].startswith(("leemap-below-", "leemap-after-"))
    assert sum(task[2] is None and task[3] is None for task in tiles) == 1


def test_chunks_of_no_cells_are_passed_over():
    elevation = terrain_of("int16", 30, 40, seed=25)
    tiled = da.from_array(elevation, chunks=((0, 12, 0, 18), (40, 0)))
    assert 0 in tiled.chunks[0]
    got = leemap.exposure(tiled, 30, [60, 250], 6).compute(scheduler="synchronous")
    assert got.tobytes() == leemap.exposure(elevation, 30, [60, 250], 6).tobytes()
