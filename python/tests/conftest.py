"""What the package's tests share: rasters made in the test, written as GeoTIFFs through GDAL,
and leemap-map run on them, so that the package is compared with the tool cell for cell."""

import os
import subprocess

import numpy
import pytest

LEEMAP_MAP = os.environ.get("LEEMAP_MAP", "")

# Winds in every quadrant, on both sweeps, on the axes and the diagonals.
EVERY_WIND = [0, 22.5, 30, 45, 60, 90, 120, 135, 150, 180, 200, 210, 225, 240, 270, 300, 315, 330, 337.5, 360]


def terrain(rows, columns, seed, low=0.0, high=3000.0):
    """Terrain that falls away towards the south-east with ridges and spikes, so that both classes
    are common in every direction, from `low` to `high`."""
    random = numpy.random.default_rng(seed)
    k, i = numpy.mgrid[0:rows, 0:columns]
    surface = numpy.sin(k / 5.0) * numpy.cos(i / 7.0) * 0.4 + 0.3 * random.random((rows, columns))
    surface += (random.random((rows, columns)) < 0.05) * 0.8
    surface -= surface.min()
    surface /= surface.max()
    return low + surface * (high - low)


def terrain_of(dtype, rows, columns, seed):
    """Terrain of the dtype's kind: whole values within its range, fractions for floats."""
    dtype = numpy.dtype(dtype)
    ranges = {"int8": (-120, 120), "uint8": (0, 250), "int16": (-500, 3000), "uint16": (30000, 40000),
              "int32": (100000, 400000), "float32": (-50.25, 2000.5), "float64": (1000.125, 1500.875)}
    low, high = ranges[dtype.name]
    values = terrain(rows, columns, seed, low, high)
    if dtype.kind in "iu":
        values = numpy.round(values)
    return values.astype(dtype)


needs_leemap_map = pytest.mark.skipif(not LEEMAP_MAP or not os.path.exists(LEEMAP_MAP),
                                      reason="leemap-map is not built here (it needs GDAL)")


def gdal():
    osgeo = pytest.importorskip("osgeo.gdal")
    osgeo.UseExceptions()
    return osgeo


GDAL_TYPES = {"int8": "Byte", "uint8": "Byte", "int16": "Int16", "uint16": "UInt16", "int32": "Int32",
              "float32": "Float32", "float64": "Float64"}


def write_geotiff(path, elevation, transform, srs="EPSG:32725", nodata=None, mask=None, unit=None):
    """A GeoTIFF of one band of the elevations; signed bytes as GDAL marks them; `mask` (True where
    no data) as the dataset's mask band."""
    module = gdal()
    options = ["PIXELTYPE=SIGNEDBYTE"] if elevation.dtype == numpy.int8 else []
    kind = getattr(module, "GDT_" + GDAL_TYPES[elevation.dtype.name])
    rows, columns = elevation.shape
    dataset = module.GetDriverByName("GTiff").Create(str(path), columns, rows, 1, kind, options)
    dataset.SetGeoTransform(transform)
    if srs:
        dataset.SetProjection(srs_wkt(srs))
    band = dataset.GetRasterBand(1)
    stored = elevation.view(numpy.uint8) if elevation.dtype == numpy.int8 else elevation
    band.WriteArray(stored)
    if nodata is not None:
        band.SetNoDataValue(float(nodata))
    if unit:
        band.SetUnitType(unit)
    if mask is not None:
        dataset.CreateMaskBand(module.GMF_PER_DATASET)
        band.GetMaskBand().WriteArray(numpy.where(mask, 0, 255).astype(numpy.uint8))
    dataset.FlushCache()
    dataset = None
    return path


def srs_wkt(srs):
    osr = pytest.importorskip("osgeo.osr")
    reference = osr.SpatialReference()
    reference.SetFromUserInput(srs)
    return reference.ExportToWkt()


def read_bands(path):
    module = gdal()
    dataset = module.Open(str(path))
    bands = numpy.stack([dataset.GetRasterBand(b + 1).ReadAsArray() for b in range(dataset.RasterCount)])
    transform = dataset.GetGeoTransform()
    wkt = dataset.GetProjection()
    return bands, transform, wkt


def run_map(*arguments):
    """leemap-map's bands, geotransform and coordinate system, after a run that must succeed."""
    run = subprocess.run([LEEMAP_MAP, "-q", *map(str, arguments)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return read_bands(arguments[-1])


def first_difference(got, expected):
    """Where two arrays of classes first differ, for a failure that says where."""
    if got.shape != expected.shape:
        return f"shape {got.shape} where leemap-map gives {expected.shape}"
    unequal = numpy.argwhere(got != expected)
    if len(unequal) == 0:
        return ""
    at = tuple(unequal[0])
    return f"{len(unequal)} cells differ, the first at {at}: {got[at]} where leemap-map gives {expected[at]}"


def random_chunks(random, total, most):
    """Chunk sizes of at most `most` that add up to `total`."""
    sizes = []
    while total > 0:
        sizes.append(int(min(total, random.integers(1, most + 1))))
        total -= sizes[-1]
    return tuple(sizes)


def chunkings(rows, columns, seed, square=None):
    """Chunkings of every shape for a raster: one chunk, one row, one column, uneven ones, and
    square chunks of `square` cells where asked."""
    random = numpy.random.default_rng(seed)
    shapes = {
        "one chunk": (rows, columns),
        "chunks of one row": (1, columns),
        "chunks of one column": (rows, 1),
    }
    if square:
        shapes[f"square chunks of {square}"] = (square, square)
    shapes["uneven chunks"] = (random_chunks(random, rows, 23), random_chunks(random, columns, 23))
    shapes["thin uneven chunks"] = (random_chunks(random, rows, 4), random_chunks(random, columns, 6))
    return shapes
