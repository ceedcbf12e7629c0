"""What the package's functions take, checked and put as the compiled module takes it.

Numbers reach the model as texts of its real form, read as leemap-map reads its options, so that
a wind of 22.5 here is the wind of ``--wind 22.5`` there.
"""

import numbers
import operator
import os

import numpy


def number_text(value, what):
    """The shortest text that gives the number back, in positional form."""
    if isinstance(value, (bool, numpy.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{what} {value!r}: not a number")
    if isinstance(value, numbers.Integral):
        return str(int(value))
    value = float(value)
    if value != value or value in (float("inf"), float("-inf")):
        return repr(value)
    return numpy.format_float_positional(value, unique=True, trim="-")


def elevations(elevation):
    """The elevations as a 2-D NumPy array of a type the module takes, and its mask of the cells
    without data (or None): a masked array's mask; float16 widened to float32, which holds it
    exactly; another byte order than the machine's turned into its own."""
    mask = None
    if numpy.ma.isMaskedArray(elevation):
        mask = numpy.ma.getmaskarray(elevation)
        elevation = numpy.ma.getdata(elevation)
    array = numpy.asarray(elevation)
    kind = array.dtype.kind
    if kind == "b":
        raise TypeError("elevations of dtype bool: they must be integers or real numbers")
    if kind == "c":
        raise TypeError(f"elevations of dtype {array.dtype}: complex numbers are no elevations")
    if kind not in "iuf" or array.dtype.itemsize > 8:
        raise TypeError(f"elevations of dtype {array.dtype}: they must be integers or real numbers of up to 64 bits")
    if array.ndim != 2:
        raise ValueError(f"elevations of {array.ndim} dimensions: an elevation raster has 2, rows and columns")
    if kind == "f" and array.dtype.itemsize == 2:
        array = array.astype(numpy.float32)
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    if mask is not None:
        mask = numpy.asarray(mask, dtype=bool)
        if mask.shape != array.shape:
            raise ValueError(f"a mask of shape {mask.shape} for elevations of shape {array.shape}")
    return array, mask


def no_data(nodata):
    if nodata is None:
        return None
    if isinstance(nodata, (bool, numpy.bool_)) or not isinstance(nodata, numbers.Real):
        raise TypeError(f"nodata {nodata!r}: not a number")
    return float(nodata)


def cell_texts(cell_size):
    """The width and height of a cell as texts: one number for square cells, or (width, height)."""
    if isinstance(cell_size, numbers.Real) and not isinstance(cell_size, (bool, numpy.bool_)):
        text = number_text(cell_size, "cell size")
        return text, text
    try:
        width, height = cell_size
    except (TypeError, ValueError):
        raise TypeError(f"cell size {cell_size!r}: a number, or (width, height)") from None
    return number_text(width, "cell width"), number_text(height, "cell height")


def ground_cells(module, cell_size, geographic, latitude, elevation_unit):
    width, height = cell_texts(cell_size)
    if not geographic and latitude is not None:
        raise ValueError("a latitude is for geographic cells (geographic=True)")
    latitude_text = None if latitude is None else number_text(latitude, "latitude")
    if not isinstance(elevation_unit, str):
        raise TypeError(f"elevation unit {elevation_unit!r}: a name such as 'metre' or 'foot'")
    return module.ground_cells(width, height, bool(geographic), latitude_text, elevation_unit)


def winds(wind):
    """The texts of the winds, and whether one was given alone (a 2-D result) or a sequence (3-D)."""
    if isinstance(wind, numbers.Real) and not isinstance(wind, (bool, numpy.bool_)):
        return [number_text(wind, "wind")], True
    if isinstance(wind, (str, bytes)):
        raise TypeError(f"wind {wind!r}: a direction in degrees, or a sequence of them")
    try:
        given = list(wind)
    except TypeError:
        raise TypeError(f"wind {wind!r}: a direction in degrees, or a sequence of them") from None
    if not given:
        raise ValueError("no wind: give a direction, or a sequence of them")
    return [number_text(w, "wind") for w in given], False


def rose_lines(rose):
    """The rose's lines as (direction text, weight): a mapping of direction to weight, or a
    sequence of (direction, weight) pairs, in their order."""
    if hasattr(rose, "items"):
        pairs = list(rose.items())
    else:
        try:
            pairs = list(rose)
        except TypeError:
            raise TypeError(f"rose {rose!r}: (direction, weight) pairs or a mapping of them") from None
    lines = []
    for pair in pairs:
        try:
            direction, weight = pair
        except (TypeError, ValueError):
            raise TypeError(f"rose line {pair!r}: a (direction, weight) pair") from None
        if isinstance(weight, (bool, numpy.bool_)) or not isinstance(weight, numbers.Real):
            raise TypeError(f"rose direction {direction!r}: its weight {weight!r} is not a number")
        lines.append((number_text(direction, "rose direction"), float(weight)))
    if not lines:
        raise ValueError("a rose of no directions")
    return lines


def threads(count):
    """The threads of a run: None for one a core."""
    if count is None:
        return 0
    count = operator.index(count)
    if count < 1:
        raise ValueError(f"threads={count}: at least 1")
    return count


def cores():
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1


MEASURES = ("depth", "distance", "angle")
# The directions whose shelter angles topex adds, N, NE, ... NW, in its order.
TOPEX_WINDS = [str(direction) for direction in range(0, 360, 45)]


def measure_names(measures):
    """The names of the measures in the order given, and whether one was given alone (its array)
    or a sequence (a mapping of name to array)."""
    if isinstance(measures, str):
        given, single = [measures], True
    else:
        try:
            given, single = list(measures), False
        except TypeError:
            raise TypeError(f"measures {measures!r}: a name such as 'depth', or a sequence of them") from None
    if not given:
        raise ValueError("no measures: give depth, distance or angle, or a sequence of them")
    for name in given:
        if not isinstance(name, str):
            raise TypeError(f"measure {name!r}: a name, depth, distance or angle")
        if name == "class":
            raise ValueError("measure 'class': the classes are leemap.exposure's")
        if name == "topex":
            raise ValueError("measure 'topex': topex adds the angles of its own eight directions, leemap.topex")
        if name not in MEASURES:
            raise ValueError(f"measure {name!r}: depth, distance or angle")
        if given.count(name) > 1:
            raise ValueError(f"measure {name!r} given twice")
    return given, single


def measure_angle(angle, names):
    """The inflection angle as a text: depth and distance come from its surfaces, the shelter
    angle needs none (0 then, as leemap-map takes a missing --angle)."""
    if angle is None:
        if any(name != "angle" for name in names):
            raise ValueError("depth and distance need the inflection angle (angle=...)")
        return "0"
    return number_text(angle, "angle")


def reach_metres(reach, names):
    """How far upwind the shelter angle looks, in metres as a float, or None for every cell."""
    if reach is None:
        return None
    if "angle" not in names:
        raise ValueError("reach is how far upwind the shelter angle looks: give it with the measure 'angle'")
    if isinstance(reach, (bool, numpy.bool_)) or not isinstance(reach, numbers.Real):
        raise TypeError(f"reach {reach!r}: not a number")
    reach = float(reach)
    if not (0 < reach < float("inf")):
        raise ValueError(f"reach {reach!r}: not a distance in metres above 0")
    return reach


def measure_planes(values, names, single_wind, single_measure):
    """The planes that the module gives (measures x winds x rows x columns) as the functions give
    them: a mapping of name to a measure's planes, or the one measure's."""
    planes = {name: values[m, 0] if single_wind else values[m] for m, name in enumerate(names)}
    return planes[names[0]] if single_measure else planes


def mean_planes(values, names, single_measure):
    planes = {name: values[m] for m, name in enumerate(names)}
    return planes[names[0]] if single_measure else planes


class MeasureTiles:
    """How the measures of a Dask array go by tiles: only the shelter angle within a reach looks no
    farther upwind than the reach, so that a tile is measured from a window of the raster that
    reaches `halo` rows and columns beyond it; of whole 16-bit elevations only where neither the
    raster's lines of a wind nor the window's are straight (see the module's window_takes_angles).
    Everything else takes the whole raster."""

    def __init__(self, module, cell, names, reach, elevation_unit, winds, south=False, east=False):
        self.module, self.cell, self.winds, self.south, self.east = module, cell, winds, south, east
        self.angle_alone = names == ["angle"] and reach is not None
        self.reach, self.unit = reach, elevation_unit

    def halo(self, dtype, scale=1.0, offset=0.0):
        """The rows and columns beyond a tile that its window takes, or None for the whole raster."""
        if not self.angle_alone:
            return None
        dtype = numpy.dtype(dtype)
        self.whole = dtype.kind in "iu" and self.module.whole_elevations(
            numpy.dtype(f"{dtype.kind}{dtype.itemsize}"), scale, offset)
        return self.module.measure_halo(self.cell[0], self.cell[1], self.reach, self.unit)

    def window_fits(self, raster, first, shape):
        """Whether the window of `shape` at `first` gives the raster's angles of every wind."""
        return not self.whole or all(
            self.module.window_takes_angles(self.cell[0], self.cell[1], wind, self.south, self.east, *raster, *first,
                                            *shape) for wind in self.winds)
