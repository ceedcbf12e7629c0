"""Wrong input raises a Python exception that names what is wrong, never a crash: one table of
calls and the exception each gets."""

import numpy
import pytest

import leemap

GOOD = numpy.arange(20 * 30, dtype=numpy.int16).reshape(20, 30) % 50


def exposure(**changed):
    arguments = {"elevation": GOOD, "cell_size": 30, "wind": 200, "angle": 6}
    arguments.update(changed)
    return lambda: leemap.exposure(**arguments)


def share(**changed):
    arguments = {"elevation": GOOD, "cell_size": 30, "rose": [(0, 1)], "angle": 6}
    arguments.update(changed)
    return lambda: leemap.sheltered_share(**arguments)


def measure(**changed):
    arguments = {"elevation": GOOD, "cell_size": 30, "wind": 200, "angle": 6}
    arguments.update(changed)
    return lambda: leemap.measures(**arguments)


def rose_measure(**changed):
    arguments = {"elevation": GOOD, "cell_size": 30, "rose": [(0, 1)], "angle": 6}
    arguments.update(changed)
    return lambda: leemap.rose_measures(**arguments)


def topex(**changed):
    arguments = {"elevation": GOOD, "cell_size": 30, "reach": 300}
    arguments.update(changed)
    return lambda: leemap.topex(**arguments)


CASES = [
    ("a 3-D array", exposure(elevation=numpy.zeros((2, 3, 4))), ValueError, "3 dimensions"),
    ("a 1-D array", exposure(elevation=numpy.zeros(5)), ValueError, "1 dimensions"),
    ("an array of no cells", exposure(elevation=numpy.zeros((0, 4))), ValueError, "no cells"),
    ("complex elevations", exposure(elevation=numpy.zeros((3, 3), complex)), TypeError, "complex"),
    ("boolean elevations", exposure(elevation=numpy.zeros((3, 3), bool)), TypeError, "bool"),
    ("text elevations", exposure(elevation=numpy.array([["a", "b"]])), TypeError, "dtype"),
    ("long doubles", exposure(elevation=numpy.zeros((3, 3), numpy.longdouble)), TypeError, "64 bits"),
    ("an elevation beyond the model", exposure(elevation=numpy.full((3, 4), 1e39)), ValueError, "beyond the model"),
    ("an infinite elevation", exposure(elevation=numpy.array([[1.0, numpy.inf]])), ValueError, "row 0, column 1"),
    ("an angle of 90", exposure(angle=90), ValueError, "angle 90: out of range, 0 to 89"),
    ("a negative angle", exposure(angle=-1), ValueError, "out of range"),
    ("an angle of NaN", exposure(angle=float("nan")), ValueError, "not a number"),
    ("an angle as text", exposure(angle="6"), TypeError, "not a number"),
    ("a wind of 400", exposure(wind=400), ValueError, "wind 400: out of range, 0 to 360"),
    ("a wind as text", exposure(wind="SSW"), TypeError, "direction in degrees"),
    ("no wind", exposure(wind=[]), ValueError, "no wind"),
    ("a wind of True", exposure(wind=True), TypeError, "direction in degrees"),
    ("cells of no size", exposure(cell_size=0), ValueError, "no size"),
    ("cells of negative size", exposure(cell_size=(-30, 30)), ValueError, "no size"),
    ("cells of three sizes", exposure(cell_size=(1, 2, 3)), TypeError, "width, height"),
    ("cells overflowing the model", exposure(cell_size=1e38, geographic=True, latitude=0), ValueError,
     "arithmetic overflows"),
    ("geographic cells without a latitude", exposure(geographic=True), ValueError, "latitude"),
    ("a latitude beyond the poles", exposure(geographic=True, latitude=91), ValueError, "beyond the poles"),
    ("a latitude of projected cells", exposure(latitude=40), ValueError, "geographic"),
    ("an unknown elevation unit", exposure(geographic=True, latitude=10, elevation_unit="furlong"), ValueError,
     "furlong"),
    ("no data as text", exposure(nodata="none"), TypeError, "nodata"),
    ("no threads", exposure(threads=0), ValueError, "at least 1"),
    ("half a thread", exposure(threads=1.5), TypeError, ""),
    ("an empty rose", share(rose=[]), ValueError, "no directions"),
    ("an empty mapping", share(rose={}), ValueError, "no directions"),
    ("a rose of weights all 0", share(rose={0: 0, 90: 0}), ValueError, "every weight is 0"),
    ("a negative weight", share(rose=[(0, -1)]), ValueError, "from 0"),
    ("an infinite weight", share(rose=[(0, float("inf"))]), ValueError, "from 0"),
    ("a rose direction out of range", share(rose=[(361, 1)]), ValueError, "out of range"),
    ("a rose line of three", share(rose=[(0, 1, 2)]), TypeError, "pair"),
    ("a rose weight as text", share(rose=[(0, "1")]), TypeError, "weight"),
    ("an unknown measure", measure(measures="height"), ValueError, "depth, distance or angle"),
    ("the classes as a measure", measure(measures=["depth", "class"]), ValueError, "leemap.exposure"),
    ("topex as a measure", measure(measures=["topex"]), ValueError, "leemap.topex"),
    ("a measure given twice", measure(measures=["angle", "depth", "angle"]), ValueError, "twice"),
    ("no measures", measure(measures=[]), ValueError, "no measures"),
    ("a measure of no name", measure(measures=[1]), TypeError, "a name"),
    ("measures of no sequence", measure(measures=3), TypeError, "sequence"),
    ("depth without an inflection angle", measure(angle=None, measures=["angle", "depth"]), ValueError,
     "inflection angle"),
    ("a reach without the angle", measure(measures="depth", reach=100), ValueError, "measure 'angle'"),
    ("a reach of 0", measure(measures="angle", reach=0), ValueError, "above 0"),
    ("a negative reach", measure(measures="angle", reach=-5), ValueError, "above 0"),
    ("an infinite reach", measure(measures="angle", reach=float("inf")), ValueError, "above 0"),
    ("a reach as text", measure(measures="angle", reach="300"), TypeError, "reach"),
    ("a reach in an unknown unit", measure(measures="angle", reach=300, elevation_unit="furlong"), ValueError,
     "furlong"),
    ("a measure of a 3-D array", measure(elevation=numpy.zeros((2, 3, 4))), ValueError, "3 dimensions"),
    ("a measure at an angle of 90", measure(angle=90), ValueError, "out of range"),
    ("a measure of an elevation beyond the model", measure(elevation=numpy.full((3, 4), 1e39)), ValueError,
     "beyond the model"),
    ("the angle of an elevation beyond the model", measure(elevation=numpy.array([[1.0, -numpy.inf]]),
                                                           measures="angle"), ValueError, "row 0, column 1"),
    ("the mean of an empty rose", rose_measure(rose={}), ValueError, "no directions"),
    ("the mean of no measures", rose_measure(measures=()), ValueError, "no measures"),
    ("topex without a reach", topex(reach=None), ValueError, "needs a reach"),
    ("topex of a reach of NaN", topex(reach=float("nan")), ValueError, "above 0"),
    ("topex on no threads", topex(threads=0), ValueError, "at least 1"),
]


@pytest.mark.parametrize("name,call,error,words", CASES, ids=[case[0] for case in CASES])
def test_wrong_input_raises_an_exception_naming_it(name, call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value), str(raised.value)


def test_a_masked_view_and_no_data_of_a_value_outside_the_type():
    # A value that the type cannot hold marks no cell; a masked view keeps its own mask.
    assert (leemap.exposure(GOOD, 30, 200, 6, nodata=3.5) != 0).all()
    masked = numpy.ma.masked_array(GOOD, GOOD == 7)[::2, ::3]
    classes = leemap.exposure(masked, 30, 200, 6)
    assert ((classes == 0) == (GOOD[::2, ::3] == 7)).all()
