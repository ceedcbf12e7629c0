"""The exposure of Dask arrays, tile by tile, the bytes of one run whatever the chunks.

A wind line crosses tiles, so each tile is swept from the lines that enter it: the tile above it
and the tile before it, in the wind's processing order (from the corner the wind comes from),
hand on the obstacles of the lines that leave them through their bottom and right edges, one
obstacle a column or a row (see the core's tile sweeps). The tiles so make a wavefront from the
corner the wind comes from: each task waits for its two neighbours upwind, and the tiles along
one front run in parallel. The graph is built from the chunks alone, without reading the raster;
a task holds its chunk, its classes and its edges. Depth and distance go the same way, the tiles
handing on the state of each line beside its obstacle; the shelter angle within a reach goes by
windows around the tiles.
"""

import operator

import numpy

from . import _arrays, _leemap


def _tile(block, above, before, wind, angle, cell, raster, first, nodata, scale, offset, south, east):
    """The classes of one tile and the lines it hands on."""
    array, mask = _arrays.elevations(block)
    return _leemap.classify_tile(array, mask, nodata, scale, offset, cell[0], cell[1], wind, angle, south, east,
                                 raster[0], raster[1], first[0], first[1], above, before)


def _without_empty_chunks(array):
    chunks = tuple(tuple(size for size in sizes if size) for sizes in array.chunks)
    return array if chunks == array.chunks else array.rechunk(chunks)


def exposure_plane(array, cell, wind, angle, nodata, scale=1.0, offset=0.0, south=False, east=False):
    """The lazy classes of one wind over a 2-D Dask array, in its chunks."""
    import dask.array
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph

    if array.ndim != 2:
        raise ValueError(f"elevations of {array.ndim} dimensions: an elevation raster has 2, rows and columns")
    array = _without_empty_chunks(array)
    rows, columns = (int(n) for n in array.shape)
    row_chunks, column_chunks = array.chunks
    # The wind's processing order, and from it which neighbours lie upwind of a tile.
    top_down, left_to_right, _, _ = _leemap.tile_edges(cell[0], cell[1], wind, angle, south, east, rows, columns,
                                                       0, 0, row_chunks[0], column_chunks[0])
    forward_rows = top_down != south
    forward_columns = left_to_right != east
    row_starts = numpy.cumsum((0,) + row_chunks[:-1])
    column_starts = numpy.cumsum((0,) + column_chunks[:-1])
    token = tokenize(array, cell, wind, angle, nodata, scale, offset, south, east)
    tiles, classes, below, after = (f"leemap-{part}-{token}" for part in ("tile", "exposure", "below", "after"))
    graph = {}
    for i in range(len(row_chunks)):
        for j in range(len(column_chunks)):
            upper = i - 1 if forward_rows else i + 1
            earlier = j - 1 if forward_columns else j + 1
            above = (below, upper, j) if 0 <= upper < len(row_chunks) else None
            before = (after, i, earlier) if 0 <= earlier < len(column_chunks) else None
            graph[(tiles, i, j)] = (_tile, (array.name, i, j), above, before, wind, angle, cell, (rows, columns),
                                    (int(row_starts[i]), int(column_starts[j])), nodata, scale, offset, south, east)
            # Apart, so that a tile downwind fetches only the edges it takes, not the classes.
            graph[(classes, i, j)] = (operator.getitem, (tiles, i, j), 0)
            graph[(below, i, j)] = (operator.getitem, (tiles, i, j), 1)
            graph[(after, i, j)] = (operator.getitem, (tiles, i, j), 2)
    layers = HighLevelGraph.from_collections(classes, graph, dependencies=[array])
    return dask.array.Array(layers, classes, array.chunks, dtype=numpy.uint8)


def exposure(array, cell, winds, angle, nodata, scale=1.0, offset=0.0, south=False, east=False):
    """The lazy classes of every wind, one plane a wind."""
    import dask.array

    return dask.array.stack([exposure_plane(array, cell, wind, angle, nodata, scale, offset, south, east)
                             for wind in winds])


def _shares(classes, lines):
    return _leemap.shares_of_classes(classes, lines)


def sheltered_share(array, cell, lines, angle, nodata, scale=1.0, offset=0.0, south=False, east=False):
    """The lazy sheltered share of the rose's lines, from the classes of its winds tile by tile."""
    winds = _leemap.rose_winds(lines)
    classes = exposure(array, cell, winds, angle, nodata, scale, offset, south, east)
    return classes.map_blocks(_shares, lines, drop_axis=0, dtype=numpy.float32)


def _measure_window(window, function, arguments, place, tile):
    """The measures of one tile from the window of the raster around it."""
    array, mask = _arrays.elevations(window)
    values = getattr(_leemap, function)(array, mask, *arguments, place)
    (row, rows), (column, columns) = tile
    return numpy.ascontiguousarray(values[..., row:row + rows, column:column + columns])


def _measure_whole(raster, function, arguments):
    array, mask = _arrays.elevations(raster)
    return getattr(_leemap, function)(array, mask, *arguments, None)


def measures(array, function, arguments, leading, tiles, scale=1.0, offset=0.0):
    """The lazy float32 result of the module's measures `function` over a 2-D Dask array, in its
    chunks, `leading` the sizes of its dimensions before the rows and columns.

    Where `tiles` (an _arrays.MeasureTiles) gives a halo, the shelter angle within a reach: each
    tile is measured from the window of the raster that reaches the halo beyond it on every side,
    along the lines of the whole raster; every cell upwind of the tile within the reach lies in
    that window, so that the tile's angles are those of one run. A task holds its window and its
    measures of every wind. Otherwise (the angle without a reach, which takes every cell upwind,
    whole 16-bit elevations on straight lines, and the measures that obstacle_measures does not
    take) one task measures the whole raster, which it holds, and the result is then cut into the
    chunks: the values of one run either way."""
    import dask
    import dask.array

    if array.ndim != 2:
        raise ValueError(f"elevations of {array.ndim} dimensions: an elevation raster has 2, rows and columns")
    dtype = numpy.float32
    array = _without_empty_chunks(array)
    rows, columns = (int(n) for n in array.shape)
    halo = tiles.halo(array.dtype, scale, offset)
    windows = [] if halo is None else _windows(array, halo)
    if windows and all(tiles.window_fits((rows, columns), first, shape) for line in windows
                       for first, shape, _ in line):
        measure = dask.delayed(_measure_window, pure=True)
        blocks = []
        for line in windows:
            blocks.append([])
            for (first_row, first_column), (height, width), tile in line:
                window = array[first_row:first_row + height, first_column:first_column + width]
                value = measure(window, function, arguments, (rows, columns, first_row, first_column), tile)
                blocks[-1].append(dask.array.from_delayed(value, tuple(leading) + (tile[0][1], tile[1][1]),
                                                          dtype=dtype))
        return dask.array.block(blocks)
    value = dask.delayed(_measure_whole, pure=True)(array, function, arguments)
    whole = dask.array.from_delayed(value, tuple(leading) + (rows, columns), dtype=dtype)
    return whole.rechunk(tuple((size,) for size in leading) + array.chunks)


def _windows(array, halo):
    """For each chunk, in rows of chunks, the window around it that reaches `halo` (rows, columns)
    beyond it as far as the raster goes: its first row and column, its shape, and where the chunk
    lies in it ((row, rows), (column, columns))."""
    rows, columns = (int(n) for n in array.shape)
    row_chunks, column_chunks = array.chunks
    row_starts = numpy.cumsum((0,) + row_chunks[:-1])
    column_starts = numpy.cumsum((0,) + column_chunks[:-1])
    windows = []
    for top, height in zip(row_starts, row_chunks):
        top = int(top)
        first_row, last_row = max(0, top - halo[0]), min(rows, top + height + halo[0])
        windows.append([])
        for left, width in zip(column_starts, column_chunks):
            left = int(left)
            first_column, last_column = max(0, left - halo[1]), min(columns, left + width + halo[1])
            windows[-1].append(((first_row, first_column), (last_row - first_row, last_column - first_column),
                                ((top - first_row, height), (left - first_column, width))))
    return windows


def _obstacle_tile(block, above, before, above_states, before_states, wind, angle, names, cell, raster, first, beyond,
                   nodata, scale, offset, south, east):
    """The depth and distance of one tile, and the lines and line states it hands on."""
    array, mask = _arrays.elevations(block)
    return _leemap.measure_tile(array, mask, nodata, scale, offset, cell[0], cell[1], wind, angle, names, south, east,
                                raster[0], raster[1], first[0], first[1], above, before, above_states, before_states,
                                beyond[0], beyond[1])


def obstacle_measures_plane(array, cell, wind, angle, names, nodata, scale=1.0, offset=0.0, south=False, east=False):
    """The lazy depth and distance (`names`, a plane each) of one wind over a 2-D Dask array, in its
    chunks: a wavefront as for the classes, each tile handing on with the obstacles of its classes
    the state of every line that crosses it or the tiles below and after it (the place along the
    line of its obstacle, its offset and elevation), to the tile below and the tile after alike."""
    import dask.array
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph

    if array.ndim != 2:
        raise ValueError(f"elevations of {array.ndim} dimensions: an elevation raster has 2, rows and columns")
    array = _without_empty_chunks(array)
    rows, columns = (int(n) for n in array.shape)
    row_chunks, column_chunks = array.chunks
    top_down, left_to_right, _, _ = _leemap.tile_edges(cell[0], cell[1], wind, angle, south, east, rows, columns,
                                                       0, 0, row_chunks[0], column_chunks[0])
    forward_rows = top_down != south
    forward_columns = left_to_right != east
    row_starts = numpy.cumsum((0,) + row_chunks[:-1])
    column_starts = numpy.cumsum((0,) + column_chunks[:-1])
    token = tokenize(array, cell, wind, angle, names, nodata, scale, offset, south, east)
    tiles, measured, below, after, states = (f"leemap-{part}-{token}" for part in
                                             ("measure-tile", "measures", "measure-below", "measure-after",
                                              "measure-states"))
    graph = {}
    for i in range(len(row_chunks)):
        for j in range(len(column_chunks)):
            upper, lower = (i - 1, i + 1) if forward_rows else (i + 1, i - 1)
            earlier, later = (j - 1, j + 1) if forward_columns else (j + 1, j - 1)
            has_above = 0 <= upper < len(row_chunks)
            has_before = 0 <= earlier < len(column_chunks)
            beyond = (row_chunks[lower] if 0 <= lower < len(row_chunks) else 0,
                      column_chunks[later] if 0 <= later < len(column_chunks) else 0)
            graph[(tiles, i, j)] = (_obstacle_tile, (array.name, i, j), (below, upper, j) if has_above else None,
                                    (after, i, earlier) if has_before else None,
                                    (states, upper, j) if has_above else None,
                                    (states, i, earlier) if has_before else None, wind, angle, names, cell,
                                    (rows, columns), (int(row_starts[i]), int(column_starts[j])), beyond, nodata,
                                    scale, offset, south, east)
            graph[(measured, 0, i, j)] = (operator.getitem, (tiles, i, j), 0)
            graph[(below, i, j)] = (operator.getitem, (tiles, i, j), 1)
            graph[(after, i, j)] = (operator.getitem, (tiles, i, j), 2)
            graph[(states, i, j)] = (operator.getitem, (tiles, i, j), 3)
    layers = HighLevelGraph.from_collections(measured, graph, dependencies=[array])
    return dask.array.Array(layers, measured, ((len(names),),) + array.chunks, dtype=numpy.float32)


def obstacle_measures(array, cell, winds, angle, names, nodata, scale=1.0, offset=0.0, south=False, east=False):
    """The lazy depth and distance of every wind: measures x winds x rows x columns."""
    import dask.array

    return dask.array.stack([obstacle_measures_plane(array, cell, wind, angle, names, nodata, scale, offset, south,
                                                     east) for wind in winds], axis=1)


def measures_of_winds(array, cell, winds, angle, names, nodata, reach, unit, scale=1.0, offset=0.0, south=False,
                      east=False, threads=0):
    """The lazy measures of every wind over a 2-D Dask array (measures x winds x rows x columns),
    each the values of one run: depth and distance in their wavefront, the shelter angle by
    windows where it has a reach (see measures), or in one task over the whole raster."""
    import dask.array

    planes = {}
    obstacles = [name for name in names if name != "angle"]
    if obstacles:
        values = obstacle_measures(array, cell, winds, angle, obstacles, nodata, scale, offset, south, east)
        planes.update((name, values[m]) for m, name in enumerate(obstacles))
    if "angle" in names:
        arguments = (nodata, scale, offset, cell[0], cell[1], winds, angle, ["angle"], reach, unit, south, east,
                     threads)
        tiles = _arrays.MeasureTiles(_leemap, cell, ["angle"], reach, unit, winds, south, east)
        planes["angle"] = measures(array, "measure", arguments, (1, len(winds)), tiles, scale, offset)[0]
    return dask.array.stack([planes[name] for name in names])


def _means(planes, lines, with_data):
    return _leemap.means_of_measures(planes, lines, with_data)


def rose_measures(array, cell, lines, angle, names, nodata, reach, unit, scale=1.0, offset=0.0, south=False,
                  east=False, threads=0):
    """The lazy means over a rose's lines of measures that hold depth or distance (measures x rows x
    columns): the measures of its winds tile by tile (measures_of_winds), and each tile's means from
    them, the cells with data those where depth or distance has a value."""
    winds = _leemap.rose_winds(lines)
    planes = measures_of_winds(array, cell, winds, angle, names, nodata, reach, unit, scale, offset, south, east,
                               threads)
    with_data = next(m for m, name in enumerate(names) if name != "angle")
    return planes.rechunk({0: -1, 1: -1}).map_blocks(_means, lines, with_data, drop_axis=1, dtype=numpy.float32)
