"""LEEMAP for xarray rasters: ``DataArray``s opened with rioxarray, in memory or chunked by Dask.

The grid comes from the raster's ``rio`` accessor as leemap-map takes it from the file: the cell
size from its transform (the extent's decimals read as the console program reads them), degrees
turned into metres at the mid-latitude on a geographic grid, coordinates in metres, feet or US
survey feet related to the elevations' ``units``, the no-data value, a scale and an offset not yet
applied, and the orientation (north-up or south-up rows, columns east to west). The result has the
raster's coordinates, its CRS and transform, its no-data value set and the wind and angle in its
attributes, so that ``result.rio.to_raster(path)`` writes the values, CRS and geotransform that
leemap-map writes. A chunked raster gives a lazy result, computed tile by tile, exact for any
chunks and runnable on dask.distributed. Needs rioxarray (and Dask for chunked rasters).
"""

import math

from . import _arrays, _leemap, _tiles, NO_DATA, SHARE_NO_DATA

try:
    import rioxarray  # noqa: F401  (registers the rio accessor)
    import xarray
except ImportError as missing:  # pragma: no cover - the package's other functions need neither
    raise ImportError("leemap.xarray needs xarray and rioxarray (apt-get install python3-rioxarray)") from missing

__all__ = ["exposure", "sheltered_share"]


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
