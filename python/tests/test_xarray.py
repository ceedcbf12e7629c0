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
@pytest.mark.parametrize("name", list(geotiffs()))
@pytest.mark.parametrize("opened", ["in memory", "chunked"])
def test_the_measure_bands_of_leemap_map(tmp_path, name, opened):
    elevation, transform, srs, extra = geotiffs()[name]
    source = write_geotiff(tmp_path / "dem.tif", elevation, transform, srs=srs, **extra)
    raster = rioxarray.open_rasterio(source, chunks=(1, 13, 20) if opened == "chunked" else None)
    winds = ",".join(map(str, WINDS))
    # Depth and distance with the unlimited angle (over the whole raster), and the angle within a
    # reach in metres (tile by tile where chunked).
    bands, map_transform, _ = run_map("--measure", "depth,distance,angle", "--wind", winds, "--angle", "6", source,
                                      tmp_path / "measures.tif")
    measures = lx.measures(raster, WINDS, 6)
    assert list(measures.data_vars) == ["depth", "distance", "angle"]
    assert (measures["depth"].chunks is not None) == (opened == "chunked")
    got = numpy.stack([measures[m].values for m in measures.data_vars], axis=1).reshape(bands.shape)
    assert got.tobytes() == bands.tobytes()
    bands, _, _ = run_map("--measure", "angle", "--reach", "400", "--wind", winds, source, tmp_path / "angles.tif")
    angles = lx.measures(raster, WINDS, None, "angle", reach=400)
    assert angles.dims == ("wind", "y", "x") and list(angles.wind.values) == WINDS
    assert angles.values.tobytes() == bands.tobytes()
    assert angles.attrs["reach"] == 400 and angles.attrs["units"] == "degree" and "angle" not in angles.attrs
    # One measure of one wind, written with rioxarray: leemap-map's band and geotransform.
    depth = lx.measures(raster, 200, 6, "depth")
    assert depth.dims == ("y", "x") and depth.attrs["wind"] == 200 and depth.attrs["angle"] == 6
    assert depth.attrs["measure"] == "depth" and numpy.isnan(depth.rio.nodata)
    depth.rio.to_raster(tmp_path / "depth.tif", recalc_transform=False)
    written, written_transform, _ = read_bands(tmp_path / "depth.tif")
    expected, _, _ = run_map("--measure", "depth", "--wind", "200", "--angle", "6", source, tmp_path / "one.tif")
    assert written.tobytes() == expected.tobytes() and written_transform == map_transform


@needs_leemap_map
def test_the_units_of_the_measures_and_the_rose_and_topex(tmp_path):
    # A grid in US survey feet with elevations in metres, and one whose elevations are in its feet.
    elevation = terrain_of("float32", 40, 50, seed=45)
    elevation[3:6, 3:30] = numpy.nan
    rose = [(0, 3), (90, 1), (180, 2.5), (270, 1), (22.5, 0.5)]
    (tmp_path / "rose.csv").write_text("".join(f"{d},{w}\n" for d, w in rose))
    for extra, unit in (({"unit": "m"}, "metre"), ({}, "US survey foot")):
        source = write_geotiff(tmp_path / "dem.tif", elevation, (6000000.0, 100.0, 0.0, 2000000.0, 0.0, 100.0),
                               srs="EPSG:2227", **extra)
        raster = rioxarray.open_rasterio(source)
        measures = lx.measures(raster, [30, 200], 6, ["distance", "angle"], reach=250)
        assert measures["distance"].attrs["units"] == unit and measures["angle"].attrs["units"] == "degree"
        bands, _, _ = run_map("--overwrite", "--measure", "angle,depth", "--reach", "250", "--rose",
                              tmp_path / "rose.csv", "--angle", "6", source, tmp_path / "means.tif")
        for chunks in (None, (1, 7, 9)):
            means = lx.rose_measures(rioxarray.open_rasterio(source, chunks=chunks), rose, 6, ["angle", "depth"],
                                     reach=250)
            assert means["depth"].attrs["rose_weights"] == [3, 1, 2.5, 1, 0.5]
            assert numpy.stack([means["angle"].values, means["depth"].values]).tobytes() == bands.tobytes(), chunks
        bands, _, _ = run_map("--overwrite", "--measure", "topex", "--reach", "300", source, tmp_path / "topex.tif")
        for chunks in (None, (1, 7, 9)):
            topex = lx.topex(rioxarray.open_rasterio(source, chunks=chunks), 300)
            assert topex.attrs["measure"] == "topex" and topex.attrs["reach"] == 300
            assert topex.values.tobytes() == bands[0].tobytes(), chunks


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
