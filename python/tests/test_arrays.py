"""leemap.exposure and leemap.sheltered_share over NumPy arrays: the classes of leemap-map on the
same raster, byte for byte, for every type of elevation it reads, with cells without data by NaN,
by value and by mask, for several winds at once (its bands) and for a wind rose (its shares)."""

import numpy
import pytest

import leemap
from conftest import EVERY_WIND, first_difference, needs_leemap_map, run_map, terrain_of, write_geotiff

ROWS, COLUMNS = 41, 53
# Square cells of 30 m, and cells of 20 by 30: the extent's decimals give them exactly.
SQUARE = (500000.0, 30.0, 0.0, 9100000.0, 0.0, -30.0)
OBLONG = (500000.0, 20.0, 0.0, 9100000.0, 0.0, -30.0)


def holes(shape, seed):
    """Cells without data: scattered, and a run along a row and down a column."""
    random = numpy.random.default_rng(seed)
    mask = random.random(shape) < 0.04
    mask[10, 5:30] = True
    mask[3:25, 40] = True
    return mask


CASES = [(dtype, without) for dtype in ["int8", "uint8", "int16", "uint16", "int32", "float32", "float64"]
         for without in ["none", "value", "mask"]] + [("float32", "nan"), ("float64", "nan")]


@needs_leemap_map
@pytest.mark.parametrize("dtype,without", CASES, ids=[f"{d}-{w}" for d, w in CASES])
def test_the_classes_of_leemap_map_for_every_type(tmp_path, dtype, without):
    elevation = terrain_of(dtype, ROWS, COLUMNS, seed=len(dtype) * 7 + len(without))
    mask = holes(elevation.shape, seed=3)
    nodata = None
    given = elevation
    if without == "value":
        nodata = {"int8": -128, "uint8": 255, "uint16": 65535, "int32": -99999}.get(dtype, -9999)
        elevation = numpy.where(mask, numpy.array(nodata, dtype=elevation.dtype), elevation)
        given = elevation
    elif without == "nan":
        elevation = numpy.where(mask, numpy.nan, elevation).astype(elevation.dtype)
        given = elevation
    elif without == "mask":
        given = numpy.ma.masked_array(elevation, mask)
    source = write_geotiff(tmp_path / "dem.tif", elevation, SQUARE, nodata=nodata,
                           mask=mask if without == "mask" else None)
    winds = EVERY_WIND[::3]
    bands, _, _ = run_map("--wind", ",".join(map(str, winds)), "--angle", "6", source, tmp_path / "map.tif")
    classes = leemap.exposure(given, 30, winds, 6, nodata=nodata)
    assert classes.dtype == numpy.uint8
    assert first_difference(classes, bands) == ""
    if without != "none":
        assert (classes[0][mask] == 0).all()


@needs_leemap_map
@pytest.mark.parametrize("wind", EVERY_WIND)
def test_one_wind_on_oblong_cells_at_fractional_angles(tmp_path, wind):
    elevation = terrain_of("int16", ROWS, COLUMNS, seed=11)
    source = write_geotiff(tmp_path / "dem.tif", elevation, OBLONG)
    bands, _, _ = run_map("--wind", wind, "--angle", "12.5", source, tmp_path / "map.tif")
    classes = leemap.exposure(elevation, (20, 30), wind, 12.5)
    assert classes.shape == (ROWS, COLUMNS)
    assert first_difference(classes, bands[0]) == ""


@needs_leemap_map
def test_strided_views_and_other_layouts_give_the_classes_of_their_copies(tmp_path):
    elevation = terrain_of("int16", 2 * ROWS, 2 * COLUMNS, seed=5)
    for name, view in [("every other cell", elevation[::2, ::2]), ("columns backwards", elevation[:ROWS, ::-1]),
                       ("transposed", elevation[:COLUMNS, :ROWS].T),
                       ("Fortran order", numpy.asfortranarray(elevation[:ROWS, :COLUMNS])),
                       ("big-endian floats", elevation[:ROWS, :COLUMNS].astype(">f4"))]:
        copy = numpy.ascontiguousarray(view).astype(view.dtype.newbyteorder("="))
        source = write_geotiff(tmp_path / "dem.tif", copy, SQUARE)
        bands, _, _ = run_map("--overwrite", "--wind", "0,135,250", "--angle", "6", source, tmp_path / "map.tif")
        assert first_difference(leemap.exposure(view, 30, [0, 135, 250], 6), bands) == "", name


@needs_leemap_map
def test_the_shares_of_leemap_map_rose(tmp_path):
    elevation = terrain_of("float32", ROWS, COLUMNS, seed=9)
    mask = holes(elevation.shape, seed=4)
    elevation[mask] = numpy.nan
    # Directions on two lines (360 beside 0), a weight of 0, weights on any scale.
    rose = [(0, 12.5), (45, 3), (90, 0), (135, 7.25), (200, 1), (360, 2.5), (300, 30), (45, 1)]
    (tmp_path / "rose.csv").write_text("direction,weight\n" + "".join(f"{d},{w}\n" for d, w in rose))
    source = write_geotiff(tmp_path / "dem.tif", elevation, SQUARE)
    bands, _, _ = run_map("--rose", tmp_path / "rose.csv", "--angle", "6", source, tmp_path / "shares.tif")
    shares = leemap.sheltered_share(elevation, 30, rose, 6)
    assert shares.dtype == numpy.float32
    assert shares.tobytes() == bands[0].tobytes()
    assert (shares[mask] == -1).all()
    mapping = leemap.sheltered_share(elevation, 30, {0: 12.5, 45: 4, 135: 7.25, 200: 1, 360: 2.5, 300: 30}, 6)
    assert ((mapping >= 0) | (mapping == -1)).all()


def test_winds_on_threads_give_the_classes_of_one_thread():
    elevation = terrain_of("float64", 120, 90, seed=2)
    one = leemap.exposure(elevation, 10, EVERY_WIND, 8, threads=1)
    many = leemap.exposure(elevation, 10, EVERY_WIND, 8, threads=7)
    assert one.shape == (len(EVERY_WIND), 120, 90)
    assert one.tobytes() == many.tobytes()
    for n, wind in enumerate(EVERY_WIND[:4]):
        assert one[n].tobytes() == leemap.exposure(elevation, 10, wind, 8).tobytes()


def test_geographic_cells_are_metres_at_the_latitude():
    # Cells of 0.001 degrees at 42 degrees: 82.634 by 111.195 m, as the console program makes them.
    elevation = terrain_of("int16", 30, 30, seed=8)
    geographic = leemap.exposure(elevation, 0.001, 60, 6, geographic=True, latitude=42)
    width, height = leemap._leemap.ground_cells("0.001", "0.001", True, "42", "metre")
    assert abs(width - 82.634) < 1e-3 and abs(height - 111.195) < 1e-9
    assert geographic.tobytes() == leemap.exposure(elevation, (width, height), 60, 6).tobytes()
    feet = leemap._leemap.ground_cells("0.001", "0.001", True, "42", "foot")
    assert abs(feet[1] - 364.812) < 1e-9
