"""leemap.xarray over rasters opened with rioxarray: the grid from the raster's coordinates (north
up and south up, projected in metres and feet, geographic), its no-data value, scale and offset,
in memory and chunked; the result written with rio.to_raster holds leemap-map's values, CRS and
geotransform."""

import numpy
import pytest

from conftest import first_difference, needs_leemap_map, read_bands, run_map, terrain_of, write_geotiff

rioxarray = pytest.importorskip("rioxarray")
lx = pytest.importorskip("leemap.xarray")

WINDS = [0, 45, 100, 200, 290, 333]


def flipped(transform, rows):
    """The geotransform of the same grid stored south row first."""
    x, width, _, y, _, height = transform
    return (x, width, 0.0, y + rows * height, 0.0, -height)


def geotiffs():
    elevation = terrain_of("int16", 44, 57, seed=41)
    projected = (288776.25, 89.99406734945116, 0.0, 9120760.75, 0.0, -89.99406734945116)
    mask = numpy.zeros(elevation.shape, bool)
    mask[5:9, 10:40] = True
    with_value = numpy.where(mask, numpy.int16(-32768), elevation)
    floats = terrain_of("float32", 44, 57, seed=42)
    return {
        "projected, north up": (elevation, projected, "EPSG:32725", {}),
        "projected, south up": (elevation[::-1], flipped(projected, 44), "EPSG:32725", {}),
        "US survey feet, elevations in metres": (elevation, (6000000.0, 100.0, 0.0, 2000000.0, 0.0, -100.0),
                                                 "EPSG:2227", {"unit": "m"}),
        "geographic": (floats, (-35.0, 0.00083, 0.0, -7.9, 0.0, -0.00083), "EPSG:4326", {}),
        "geographic, south up": (floats[::-1], flipped((-35.0, 0.00083, 0.0, -7.9, 0.0, -0.00083), 44),
                                 "EPSG:4326", {}),
        "no data by value": (with_value, projected, "EPSG:32725", {"nodata": -32768}),
        "no coordinate system": (elevation, (0.0, 25.0, 0.0, 2000.0, 0.0, -25.0), None, {}),
    }


@needs_leemap_map
@pytest.mark.parametrize("name", list(geotiffs()))
@pytest.mark.parametrize("opened", ["in memory", "masked", "chunked"])
def test_the_map_of_leemap_map(tmp_path, name, opened):
    elevation, transform, srs, extra = geotiffs()[name]
    source = write_geotiff(tmp_path / "dem.tif", elevation, transform, srs=srs, **extra)
    bands, map_transform, map_wkt = run_map("--wind", ",".join(map(str, WINDS)), "--angle", "6", source,
                                            tmp_path / "map.tif")
    options = {"masked": opened == "masked"}
    if opened == "chunked":
        options["chunks"] = (1, 13, 20)
    raster = rioxarray.open_rasterio(source, **options)
    result = lx.exposure(raster, WINDS, 6)
    assert (result.chunks is not None) == (opened == "chunked")
    assert result.dims == ("wind", "y", "x")
    assert list(result.wind.values) == WINDS
    assert first_difference(result.values, bands) == ""
    one = lx.exposure(raster, 200, 6)
    assert one.dims == ("y", "x") and one.attrs["wind"] == 200 and one.attrs["angle"] == 6
    written = tmp_path / "written.tif"
    one.rio.to_raster(written, recalc_transform=False)
    got, got_transform, got_wkt = read_bands(written)
    expected, _, _ = run_map("--wind", "200", "--angle", "6", source, tmp_path / "one.tif")
    assert first_difference(got, expected) == ""
    assert got_transform == map_transform
    assert (got_wkt == "") == (map_wkt == "")
    if map_wkt:
        osr = pytest.importorskip("osgeo.osr")
        assert osr.SpatialReference(got_wkt).IsSame(osr.SpatialReference(map_wkt))


@needs_leemap_map
def test_a_scale_and_offset_not_yet_applied(tmp_path):
    gdal = pytest.importorskip("osgeo.gdal")
    stored = terrain_of("uint16", 30, 40, seed=43)
    source = write_geotiff(tmp_path / "dem.tif", stored, (500000.0, 30.0, 0.0, 9100000.0, 0.0, -30.0))
    dataset = gdal.Open(str(source), gdal.GA_Update)
    dataset.GetRasterBand(1).SetScale(0.1)
    dataset.GetRasterBand(1).SetOffset(-3000.5)
    dataset = None
    bands, _, _ = run_map("--wind", "30,200", "--angle", "4", source, tmp_path / "map.tif")
    for options in ({}, {"mask_and_scale": True}):
        result = lx.exposure(rioxarray.open_rasterio(source, **options), [30, 200], 4)
        assert first_difference(result.values, bands) == "", options


@needs_leemap_map
def test_the_rose_of_leemap_map(tmp_path):
    elevation = terrain_of("float64", 40, 50, seed=44)
    elevation[3:6, 3:30] = numpy.nan
    source = write_geotiff(tmp_path / "dem.tif", elevation, (500000.0, 30.0, 0.0, 9100000.0, 0.0, 30.0))
    rose = [(0, 3), (90, 1), (180, 2.5), (270, 1), (22.5, 0.5)]
    (tmp_path / "rose.csv").write_text("".join(f"{d},{w}\n" for d, w in rose))
    bands, _, _ = run_map("--rose", tmp_path / "rose.csv", "--angle", "6", source, tmp_path / "shares.tif")
    for chunks in (None, (1, 7, 9)):
        shares = lx.sheltered_share(rioxarray.open_rasterio(source, chunks=chunks), rose, 6)
        assert shares.dtype == numpy.float32 and shares.rio.nodata == -1
        assert shares.values.tobytes() == bands[0].tobytes(), chunks


def test_rasters_the_model_cannot_take():
    xarray = pytest.importorskip("xarray")
    elevation = xarray.DataArray(numpy.zeros((2, 4, 5)), dims=("band", "y", "x"),
                                 coords={"x": numpy.arange(5) * 10.0, "y": numpy.arange(4) * -10.0})
    with pytest.raises(ValueError, match="2 bands"):
        lx.exposure(elevation, 0, 6)
    with pytest.raises(TypeError, match="DataArray"):
        lx.exposure(numpy.zeros((4, 5)), 0, 6)
