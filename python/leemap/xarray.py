"""LEEMAP for xarray rasters: ``DataArray``s opened with rioxarray, in memory or chunked by Dask.

The grid comes from the raster's ``rio`` accessor as leemap-map takes it from the file: the cell
size from its transform (the extent's decimals read as the console program reads them), degrees
turned into metres at the mid-latitude on a geographic grid, coordinates in metres, feet or US
survey feet related to the elevations' ``units``, the no-data value, a scale and an offset not yet
applied, and the orientation (north-up or south-up rows, columns east to west). The result has the
raster's coordinates, its CRS and transform, its no-data value set and the wind and angle in its
attributes, so that ``result.rio.to_raster(path)`` writes the values, CRS and geotransform that
leemap-map writes. A chunked raster gives a lazy result, computed tile by tile, exact for any
chunks and runnable on dask.distributed; the shelter measures likewise (see leemap.measures for
which go tile by tile). Needs rioxarray (and Dask for chunked rasters).
"""

import math

from . import _arrays, _leemap, _tiles, MEASURE_NO_DATA, NO_DATA, SHARE_NO_DATA

try:
    import rioxarray  # noqa: F401  (registers the rio accessor)
    import xarray
except ImportError as missing:  # pragma: no cover - the package's other functions need neither
    raise ImportError("leemap.xarray needs xarray and rioxarray (apt-get install python3-rioxarray)") from missing

__all__ = ["exposure", "sheltered_share", "measures", "rose_measures", "topex"]


class _Grid:
    """What the model takes of a raster: its elevations (y, x), ground cells, orientation, no data."""

    def __init__(self, raster):
        if not isinstance(raster, xarray.DataArray):
            raise TypeError(f"{type(raster).__name__}: leemap.xarray takes an xarray DataArray")
        y, x = raster.rio.y_dim, raster.rio.x_dim
        others = [dim for dim in raster.dims if dim not in (y, x)]
        for dim in others:
            if raster.sizes[dim] != 1:
                raise ValueError(f"the raster has {raster.sizes[dim]} {dim}s: an elevation raster has one band")
        self.raster = raster.squeeze(others, drop=True).transpose(y, x) if others else raster.transpose(y, x)
        self.y, self.x = y, x
        self.transform = raster.rio.transform()
        self.crs = raster.rio.crs
        rows, columns = self.raster.shape
        geographic, metres = False, None
        if self.crs is not None:
            geographic = bool(self.crs.is_geographic)
            if geographic:
                name, radians = self.crs.units_factor
                if abs(radians - math.pi / 180) > 1e-12:
                    raise ValueError(f'the geographic coordinates are in "{name}", not degrees '
                                     "(reproject it to EPSG:4326)")
            else:
                metres = self.crs.linear_units_factor[1]
        units = raster.attrs.get("units") or None
        width, height, self.unit = _leemap.ground_cells_of_transform(list(self.transform.to_gdal()), rows, columns,
                                                                     geographic, metres, units)
        self.cell = (width, height)
        self.south = self.transform.e > 0
        self.east = self.transform.a < 0
        # Values still encoded: their no-data value and their scale and offset, as GDAL gives them.
        self.nodata = raster.rio.nodata
        self.scale = float(raster.attrs.get("scale_factor", 1.0))
        self.offset = float(raster.attrs.get("add_offset", 0.0))
        self.nodata = None if self.nodata is None else _arrays.no_data(float(self.nodata))

    def measured(self, function, arguments, names, reach, winds, leading, threads):
        """The module's measures of the raster for the winds it sweeps: the grid's no data, scale,
        offset and cells before the `arguments`, the measures' names, reach and unit, its
        orientation and the threads after them."""
        arguments = ((self.nodata, self.scale, self.offset, self.cell[0], self.cell[1]) + arguments +
                     (names, reach, self.unit, self.south, self.east, _arrays.threads(threads)))
        if self.chunked:
            tiles = _arrays.MeasureTiles(_leemap, self.cell, names, reach, self.unit, winds, self.south, self.east)
            return _tiles.measures(self.raster.data, function, arguments, leading, tiles, self.scale, self.offset)
        array, mask = _arrays.elevations(self.raster.values)
        return getattr(_leemap, function)(array, mask, *arguments, None)

    @property
    def chunked(self):
        return self.raster.chunks is not None

    def result(self, values, nodata, attrs, winds=None):
        coords = {name: coord for name, coord in self.raster.coords.items()
                  if set(coord.dims) <= {self.y, self.x}}
        dims = (self.y, self.x)
        if winds is not None:
            dims = ("wind",) + dims
            coords["wind"] = winds
        result = xarray.DataArray(values, dims=dims, coords=coords, attrs=attrs)
        if self.crs is not None:
            result = result.rio.write_crs(self.crs)
        result = result.rio.write_transform(self.transform)
        return result.rio.write_nodata(nodata, encoded=False)


def exposure(raster, wind, angle, *, threads=None):
    """The class of every cell of the raster for the wind (a direction, or a sequence of them: a
    "wind" dimension first), as a DataArray of uint8: 1 Protected, 2 Exposed, 0 no data. The angle
    is the inflection angle, from 0 to 89 degrees; ``threads`` sweep the winds of a raster in
    memory (None: one a core)."""
    grid = _Grid(raster)
    texts, single = _arrays.winds(wind)
    angle_text = _arrays.number_text(angle, "angle")
    count = _arrays.threads(threads)
    if grid.chunked:
        values = _tiles.exposure(grid.raster.data, grid.cell, texts, angle_text, grid.nodata, grid.scale,
                                 grid.offset, grid.south, grid.east)
    else:
        array, mask = _arrays.elevations(grid.raster.values)
        values = _leemap.classify(array, mask, grid.nodata, grid.scale, grid.offset, grid.cell[0], grid.cell[1],
                                  texts, angle_text, grid.south, grid.east, count)
    attrs = {"long_name": "exposure to wind", "wind": wind if single else list(wind), "angle": angle,
             "flag_values": [NO_DATA, 1, 2], "flag_meanings": "no_data protected exposed"}
    if single:
        return grid.result(values[0], NO_DATA, attrs)
    return grid.result(values, NO_DATA, attrs, winds=list(wind))


def sheltered_share(raster, rose, angle, *, threads=None):
    """The share of the wind rose (direction, weight) pairs, or a mapping of them) from which each
    cell is Protected, as a DataArray of float32 from 0 to 1, -1 where the raster has no data: the
    sum of ``leemap-map --rose`` (see leemap.sheltered_share)."""
    grid = _Grid(raster)
    lines = _arrays.rose_lines(rose)
    angle_text = _arrays.number_text(angle, "angle")
    count = _arrays.threads(threads)
    if grid.chunked:
        values = _tiles.sheltered_share(grid.raster.data, grid.cell, lines, angle_text, grid.nodata, grid.scale,
                                        grid.offset, grid.south, grid.east)
    else:
        array, mask = _arrays.elevations(grid.raster.values)
        values = _leemap.shares(array, mask, grid.nodata, grid.scale, grid.offset, grid.cell[0], grid.cell[1],
                                lines, angle_text, grid.south, grid.east, count)
    attrs = {"long_name": "sheltered share of the wind", "angle": angle,
             "rose_directions": [float(d) for d, _ in lines], "rose_weights": [w for _, w in lines]}
    return grid.result(values, SHARE_NO_DATA, attrs)


_CAPTIONS = {"depth": "depth below the sheltering surface", "distance": "distance to the sheltering obstacle",
             "angle": "shelter angle", "topex": "topographic exposure (TOPEX)"}


def _measure_attrs(grid, name, angle, reach, wind=None):
    """What a measure's result says of itself, as leemap-map's measure bands do: the measure, the
    wind (or the rose), the inflection angle of depth and distance, the reach of the angle in
    metres, the unit of its values and the north its directions are measured from."""
    attrs = {"long_name": _CAPTIONS[name], "measure": name}
    if wind is not None:
        attrs["wind"] = wind
    if angle is not None:
        attrs["angle"] = angle
    if name in ("angle", "topex") and reach is not None:
        attrs["reach"] = reach
    attrs["units"] = "degree" if name in ("angle", "topex") else grid.unit
    attrs["north"] = "grid"
    return attrs


def _measure_results(grid, values, names, single_measure, attrs_of, winds=None):
    results = {}
    for m, name in enumerate(names):
        results[name] = grid.result(values[m], MEASURE_NO_DATA, attrs_of(name), winds=winds)
    if single_measure:
        return results[names[0]]
    return xarray.Dataset(results)


def measures(raster, wind, angle=None, measures=_arrays.MEASURES, *, reach=None, threads=None):
    """How sheltered each cell of the raster is (see leemap.measures): for one measure a DataArray
    of float32, for a sequence of them a Dataset of one such variable a measure, NaN where the
    raster has no data; a "wind" dimension first for a sequence of winds. Each has the raster's
    coordinates, CRS and transform, its no-data value NaN, and in its attributes the measure, the
    wind, the inflection angle, the reach in metres (``reach``, of the angle; every cell upwind
    where it has none) and the unit of its values (``units``: the elevations' unit, or degree).
    A chunked raster gives a lazy result with the values of one run: depth, distance and the
    angle within a reach tile by tile, the rest in one task over the whole raster (see
    leemap.measures)."""
    grid = _Grid(raster)
    texts, single = _arrays.winds(wind)
    names, single_measure = _arrays.measure_names(measures)
    angle_text = _arrays.measure_angle(angle, names)
    reach = _arrays.reach_metres(reach, names)
    if grid.chunked:
        values = _tiles.measures_of_winds(grid.raster.data, grid.cell, texts, angle_text, names, grid.nodata, reach,
                                          grid.unit, grid.scale, grid.offset, grid.south, grid.east,
                                          _arrays.threads(threads))
    else:
        values = grid.measured("measure", (texts, angle_text), names, reach, texts, (len(names), len(texts)),
                               threads)
    if single:
        values = values[:, 0]
    wind_attr = wind if single else list(wind)
    return _measure_results(grid, values, names, single_measure,
                            lambda name: _measure_attrs(grid, name, angle, reach, wind_attr),
                            winds=None if single else list(wind))


def rose_measures(raster, rose, angle=None, measures=_arrays.MEASURES, *, reach=None, threads=None):
    """Each measure's mean over a wind rose (see leemap.rose_measures), as ``measures`` gives its
    measures, the rose's directions and weights in the attributes."""
    grid = _Grid(raster)
    lines = _arrays.rose_lines(rose)
    names, single_measure = _arrays.measure_names(measures)
    angle_text = _arrays.measure_angle(angle, names)
    reach = _arrays.reach_metres(reach, names)
    if grid.chunked and names != ["angle"]:
        values = _tiles.rose_measures(grid.raster.data, grid.cell, lines, angle_text, names, grid.nodata, reach,
                                      grid.unit, grid.scale, grid.offset, grid.south, grid.east,
                                      _arrays.threads(threads))
    else:
        values = grid.measured("measure_means", (lines, [], angle_text), names, reach, _leemap.rose_winds(lines),
                               (len(names),), threads)

    def attrs_of(name):
        attrs = _measure_attrs(grid, name, angle, reach)
        attrs["long_name"] = "mean " + attrs["long_name"] + " over a wind rose"
        attrs["rose_directions"] = [float(d) for d, _ in lines]
        attrs["rose_weights"] = [w for _, w in lines]
        return attrs

    return _measure_results(grid, values, names, single_measure, attrs_of)


def topex(raster, reach, *, threads=None):
    """The topographic exposure index of the raster within ``reach`` metres (see leemap.topex), a
    DataArray of float32 in degrees, NaN where the raster has no data."""
    grid = _Grid(raster)
    if reach is None:
        raise ValueError("topex needs a reach: how far upwind each direction looks, in metres")
    reach = _arrays.reach_metres(reach, ["angle"])
    values = grid.measured("measure_means", (None, _arrays.TOPEX_WINDS, "0"), ["angle"], reach, _arrays.TOPEX_WINDS,
                           (1,), threads)
    attrs = _measure_attrs(grid, "topex", None, reach, [float(d) for d in _arrays.TOPEX_WINDS])
    return grid.result(values[0], MEASURE_NO_DATA, attrs)
