// The compiled part of the Python package: the model's sweeps over NumPy arrays, whole rasters
// and tiles of them, with the GIL released while they run. Its arguments come checked and
// normalised from the package's Python layer (leemap/_arrays.py); what is wrong with them still
// raises a Python exception here, never a crash: a wrong shape, type or number is a ValueError or
// a TypeError, and a failure of the model's arithmetic a ValueError naming it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "array_sweeps.h"
#include "common/linear_units.h"
#include "common/measure_band.h"
#include "common/share_band.h"
#include "raster/raster_grid.h"

namespace py = pybind11;

namespace leemap::python {
namespace {

// The type is picked by kind and width, not by NumPy's type number, so C integer types of the same
// width land on the same element type. A width that no case takes leaves its `switch` and reaches
// the throw at the end: float16 and extended reals do so from kind 'f', and booleans, complex
// numbers and dates match no kind at all. The kind and width say nothing of byte order, which
// `viewOf` tests on its own.
ElementType elementTypeOf(const py::dtype& dtype) {
  const char kind = dtype.kind();
  const auto bytes = dtype.itemsize();
  if (kind == 'i') {
    switch (bytes) {
      case 1:
        return ElementType::Int8;
      case 2:
        return ElementType::Int16;
      case 4:
        return ElementType::Int32;
      case 8:
        return ElementType::Int64;
    }
  } else if (kind == 'u') {
    switch (bytes) {
      case 1:
        return ElementType::UInt8;
      case 2:
        return ElementType::UInt16;
      case 4:
        return ElementType::UInt32;
      case 8:
        return ElementType::UInt64;
    }
  } else if (kind == 'f') {
    if (bytes == 4) return ElementType::Float32;
    if (bytes == 8) return ElementType::Float64;
  }
  throw py::type_error("elevations of dtype " + std::string(py::str(static_cast<const py::handle&>(dtype))) +
                       ": they must be integers or real numbers of up to 64 bits");
}

/// The array of elevations and its mask as the sweeps take them; the arrays stay referenced by the
/// caller for as long as the view is used.
ElevationArray viewOf(const py::array& elevation, const py::object& mask, const py::object& noData, double scale,
                      double offset) {
  // This test has to come before the reads of `shape(1)` and `strides(1)` below, which need a
  // second dimension.
  if (elevation.ndim() != 2) {
    throw py::value_error("elevations of " + std::to_string(elevation.ndim()) +
                          " dimensions: an elevation raster has 2, rows and columns");
  }
  // The cells are read where they lie, as the machine's own numbers. In the other byte order the
  // int16 value 1 would be read as 256, and neither the kind nor the item size would show it.
  if (!elevation.dtype().attr("isnative").cast<bool>()) {
    throw py::type_error("elevations in a byte order other than the machine's");
  }
  ElevationArray array;
  array.type = elementTypeOf(elevation.dtype());
  // Nothing is copied: the view points at element [0, 0] of the caller's array.
  array.cells = static_cast<const std::byte*>(elevation.data());
  array.rows = elevation.shape(0);
  array.columns = elevation.shape(1);
  // NumPy counts strides in bytes, which fits the `std::byte` pointer above without scaling. They
  // may exceed the item size (a slice) or be negative (a flipped view), so a cell must be reached
  // through both strides and never by assuming that the rows are packed.
  array.rowStride = elevation.strides(0);
  array.columnStride = elevation.strides(1);
  array.scale = scale;
  array.offset = offset;
  if (!noData.is_none()) array.noData = noData.cast<double>();
  // Without a mask the three mask fields keep their defaults. A mask needs one byte a cell, so
  // NumPy's bool and uint8 both pass; a wider type would be misread through the byte pointer and
  // is refused.
  if (!mask.is_none()) {
    auto cells = mask.cast<py::array>();
    if (cells.ndim() != 2 || cells.shape(0) != array.rows || cells.shape(1) != array.columns ||
        cells.itemsize() != 1) {
      throw py::value_error("a mask of another shape or type than the elevations' own (one byte a cell)");
    }
    // The cast above took a new reference to the same mask object and made no converted copy, so
    // this pointer stays good after `cells` goes out of scope, as long as the caller holds the
    // mask. The mask has strides of its own because it may be laid out differently from the
    // elevations.
    array.mask = static_cast<const uint8_t*>(cells.data());
    array.maskRowStride = cells.strides(0);
    array.maskColumnStride = cells.strides(1);
  }
  return array;
}

/// A NumPy array of bytes or floats over memory of its own with room for one element before its
/// first, so that rows of it may be handed to the sweeps indexed from 1.
template <typename T>
struct PaddedArray {
  // This points into memory owned by `array`, one element past the start of the block. It is valid
  // only while `array`, or a copy of that handle, is alive.
  T* data = nullptr;  // the array's first element
  py::array_t<T> array;
};

// Allocates one element more than the shape holds and gives NumPy the memory from the second
// element on. A shape with a zero extent still allocates the single spare element. The contents
// are unset until a sweep fills them, so the array may go back to Python only after a sweep that
// succeeded.
template <typename T>
PaddedArray<T> paddedArray(std::vector<py::ssize_t> shape) {
  py::ssize_t count = 1;
  for (py::ssize_t extent : shape) count *= extent;
  // Not cleared: the sweeps write every element.
  T* memory = new T[static_cast<size_t>(count) + 1];
  // The spare element is the only one set here, since it lies outside the array that the sweeps
  // fill.
  memory[0] = T{};
  // The capsule holds the start of the block, not the array's first element, because `delete[]`
  // must get the very pointer that `new[]` returned. As the base of the NumPy array it keeps the
  // memory alive until the last view of the array is gone.
  py::capsule owner(memory, [](void* held) { delete[] static_cast<T*>(held); });
  std::vector<py::ssize_t> strides(shape.size());
  py::ssize_t stride = sizeof(T);
  // Strides in bytes for C order, worked out from the last dimension back. For floats of shape 2 x
  // 3 x 4 they come out as 4 for the columns, 16 for the rows and 48 for the planes.
  for (size_t d = shape.size(); d-- > 0;) {
    strides[d] = stride;
    stride *= shape[d];
  }
  // Passing `owner` as the base makes NumPy use this memory as it is; without a base pybind11
  // would copy the data, and `data` would point at another block than the array returned.
  return {memory + 1, py::array_t<T>(shape, strides, memory + 1, owner)};
}

/// A line's obstacle as the tiles hand it on, in NumPy's structured dtype of the same name.
struct LineState {
  // The fields are registered with NumPy under these names in the module's initialisation, so a
  // change of a name or type here changes the dtype that Python sees. They mirror `EdgeLine`, and
  // both conversions below copy field by field in this order.
  int32_t index;
  int32_t offset;
  double elevation;
};

// Moves the lines from NumPy's numbering from 0 to the sweeps' numbering from 1: with `count` 3
// the result has 4 entries, and array elements 0 to 2 go to entries 1 to 3. Entry 0 stays at its
// defaults. None gives `count` lines that are all at their defaults, which at the raster's edge,
// where `count` is 0, means no lines.
std::vector<EdgeLine> edgeLinesOf(const py::object& states, int32_t count) {
  std::vector<EdgeLine> lines(static_cast<size_t>(count) + 1);
  if (states.is_none()) return lines;
  // `ensure` converts what it can to a packed array of `LineState`. When it cannot, it clears
  // Python's error and returns an empty handle, so `!array` has to be tested before the dimensions
  // are asked for.
  auto array = py::array_t<LineState, py::array::c_style | py::array::forcecast>::ensure(states);
  if (!array || array.ndim() != 1 || array.shape(0) != count) {
    throw py::value_error("the lines handed on by a tile upwind do not fit this tile: " + std::to_string(count) +
                          " expected");
  }
  for (int32_t n = 0; n < count; ++n) {
    const LineState& state = array.at(n);
    lines[static_cast<size_t>(n) + 1] = {state.index, state.offset, state.elevation};
  }
  return lines;
}

// The reverse of `edgeLinesOf`: entry 0 is dropped, and 4 entries become an array of 3. `lines`
// must therefore hold at least its unused entry 0, also when there are no lines to hand on.
py::array_t<LineState> statesOf(const std::vector<EdgeLine>& lines) {
  py::array_t<LineState> array(static_cast<py::ssize_t>(lines.size() - 1));
  auto states = array.mutable_unchecked<1>();
  for (size_t n = 1; n < lines.size(); ++n) {
    states(static_cast<py::ssize_t>(n - 1)) = {lines[n].index, lines[n].offset, lines[n].elevation};
  }
  return array;
}

/// Runs a computation without the GIL; what it throws comes back as Python's exceptions.
template <typename Call>
auto withoutTheGil(Call&& call) {
  // The computation reports a failure of the arithmetic here instead of throwing. This record
  // decides whether Python gets an exception; a `bool` that the computation returns is passed
  // through, and the callers that get one do not read it.
  SweepFailure failure;
  // The inner lambda bounds the time without the GIL: `released` takes it back when the lambda
  // ends, by a return or by an exception on its way out. The error below is thus raised with the
  // GIL held. The computation itself must not touch Python objects, only plain memory and C++
  // values.
  auto result = [&] {
    py::gil_scoped_release released;
    return std::forward<Call>(call)(failure);
  }();
  if (failure.kind == SweepFailure::Kind::Value) throw py::value_error(failure.reason);
  return result;
}

// The fields are filled by position, so this order must follow the declaration of `ArraySetting`.
// Swapping two neighbours of the same type, such as the two sizes or the two flags, would still
// compile.
ArraySetting settingOf(double cellWidth, double cellHeight, const std::string& angle, bool southRowFirst,
                       bool eastColumnFirst) {
  return {cellWidth, cellHeight, angle, southRowFirst, eastColumnFirst};
}

// Arguments are turned into plain C++ values and the output is allocated while the GIL is held;
// only the sweep runs without it. The lambda's references are good because the call is finished
// before this function returns, and the caller's arguments keep the elevations and the mask alive
// meanwhile. If the sweep fails, `withoutTheGil` throws and the partly filled array is freed, not
// returned.
py::array classify(const py::array& elevation, const py::object& mask, const py::object& noData, double scale,
                   double offset, double cellWidth, double cellHeight, const std::vector<std::string>& winds,
                   const std::string& angle, bool southRowFirst, bool eastColumnFirst, int threads) {
  ElevationArray array = viewOf(elevation, mask, noData, scale, offset);
  ArraySetting setting = settingOf(cellWidth, cellHeight, angle, southRowFirst, eastColumnFirst);
  auto out = paddedArray<uint8_t>({static_cast<py::ssize_t>(winds.size()), elevation.shape(0), elevation.shape(1)});
  withoutTheGil([&](SweepFailure& failure) { return classifyArray(array, setting, winds, threads, out.data, failure); });
  return out.array;
}

// As `classify`, but with one plane of floats for the whole rose. The rose is turned into terms
// before the output is allocated, so a wrong rose raises its error before any sweep starts.
py::array shares(const py::array& elevation, const py::object& mask, const py::object& noData, double scale,
                 double offset, double cellWidth, double cellHeight,
                 const std::vector<std::pair<std::string, double>>& rose, const std::string& angle,
                 bool southRowFirst, bool eastColumnFirst, int threads) {
  ElevationArray array = viewOf(elevation, mask, noData, scale, offset);
  ArraySetting setting = settingOf(cellWidth, cellHeight, angle, southRowFirst, eastColumnFirst);
  RoseTerms terms = roseTermsOf(rose);
  auto out = paddedArray<float>({elevation.shape(0), elevation.shape(1)});
  withoutTheGil([&](SweepFailure& failure) { return shareArray(array, setting, terms, threads, out.data, failure); });
  return out.array;
}

// The `c_style` flag makes pybind11 pass a packed array, copying one that lies otherwise, so that
// the planes follow each other as `addShares` needs. Plane n must be the classes of the n-th wind
// that `roseWinds` gives for the same rose. The number of planes is checked, their order cannot
// be.
py::array sharesOfClasses(const py::array_t<uint8_t, py::array::c_style | py::array::forcecast>& classes,
                          const std::vector<std::pair<std::string, double>>& rose) {
  if (classes.ndim() != 3) throw py::value_error("classes of the rose's winds: one plane a wind, three dimensions");
  RoseTerms terms = roseTermsOf(rose);
  if (classes.shape(0) != static_cast<py::ssize_t>(terms.winds.size())) {
    throw py::value_error("classes of " + std::to_string(classes.shape(0)) + " winds for a rose of " +
                          std::to_string(terms.winds.size()));
  }
  auto out = paddedArray<float>({classes.shape(1), classes.shape(2)});
  // The cells of one plane are both the distance from one wind's plane to the next and, below, the
  // count of cells to fill, so that one call covers the whole raster.
  const int64_t cells = classes.shape(1) * classes.shape(2);
  const uint8_t* planes = classes.data();
  {
    // The GIL is released directly because `addShares` returns nothing and reports no failure,
    // while `withoutTheGil` needs a result to hand back and passes a `SweepFailure` in.
    py::gil_scoped_release released;
    addShares(terms, planes, cells, 0, cells, out.data);
  }
  return out.array;
}

// Gives a caller the winds to classify before `sharesOfClasses`, in the order of the planes it
// expects. For the lines (270, 2), (90, 0), (270, 1), (0, 1) they are 270 and 0: the line without
// weight is left out and the repeated direction is swept once, though both its weights count. A
// cell sheltered from 270 alone then has the share (2 + 1) / 4 = 0.75.
std::vector<std::string> roseWinds(const std::vector<std::pair<std::string, double>>& rose) {
  return roseTermsOf(rose).winds;
}

/// The measures of their names, in the order given: depth, distance, angle.
MeasureRequest measureRequestOf(const std::vector<std::string>& names, const py::object& reach,
                                const std::string& elevationUnit) {
  MeasureRequest request;
  // Each name adds exactly one measure, a repeated name included. The callers size their output by
  // the number of names, so this must stay one to one or the sweep and the array would disagree on
  // the planes.
  for (const std::string& name : names) {
    if (name == "depth") {
      request.measures.push_back(ShelterMeasure::Depth);
    } else if (name == "distance") {
      request.measures.push_back(ShelterMeasure::Distance);
    } else if (name == "angle") {
      request.measures.push_back(ShelterMeasure::Angle);
    } else {
      throw py::value_error("measure \"" + name + "\": depth, distance or angle");
    }
  }
  // Python gives the reach in metres, whereas the sweep compares it with distances in the unit of
  // the cell sizes, which is that of the elevations. None leaves the reach unset, which sets no
  // limit upwind.
  if (!reach.is_none()) request.reach = reachInUnit(reach.cast<double>(), elevationUnit);
  return request;
}

/// Where the array lies: a window of a raster of (rows, columns, first row, first column), or the
/// raster itself.
TilePlace placeOf(const py::array& elevation, const py::object& window) {
  // Without a window the array is its own raster and starts at row 0 and column 0.
  if (window.is_none()) return {elevation.shape(0), elevation.shape(1), 0, 0};
  auto [rows, columns, firstRow, firstColumn] = window.cast<std::tuple<int64_t, int64_t, int64_t, int64_t>>();
  return {rows, columns, firstRow, firstColumn};
}

// One call gives a four-dimensional array: measures, then winds, then rows and columns. With a
// window only the place in the raster changes; the output still has the extent of the array passed
// in, so a halo around a tile is for the caller to cut off.
py::array measure(const py::array& elevation, const py::object& mask, const py::object& noData, double scale,
                  double offset, double cellWidth, double cellHeight, const std::vector<std::string>& winds,
                  const std::string& angle, const std::vector<std::string>& measures, const py::object& reach,
                  const std::string& elevationUnit, bool southRowFirst, bool eastColumnFirst, int threads,
                  const py::object& window) {
  ElevationArray array = viewOf(elevation, mask, noData, scale, offset);
  TilePlace place = placeOf(elevation, window);
  ArraySetting setting = settingOf(cellWidth, cellHeight, angle, southRowFirst, eastColumnFirst);
  MeasureRequest request = measureRequestOf(measures, reach, elevationUnit);
  auto out = paddedArray<float>({static_cast<py::ssize_t>(measures.size()), static_cast<py::ssize_t>(winds.size()),
                                 elevation.shape(0), elevation.shape(1)});
  withoutTheGil([&](SweepFailure& failure) {
    return measureArray(array, setting, winds, request, place, threads, out.data, failure);
  });
  return out.array;
}

/// The means of the measures over a rose's lines, or with `rose` none the sums above 0 over the
/// winds (topex).
py::array measureMeans(const py::array& elevation, const py::object& mask, const py::object& noData, double scale,
                       double offset, double cellWidth, double cellHeight,
                       const std::optional<std::vector<std::pair<std::string, double>>>& rose,
                       const std::vector<std::string>& sums, const std::string& angle,
                       const std::vector<std::string>& measures, const py::object& reach,
                       const std::string& elevationUnit, bool southRowFirst, bool eastColumnFirst, int threads,
                       const py::object& window) {
  ElevationArray array = viewOf(elevation, mask, noData, scale, offset);
  TilePlace place = placeOf(elevation, window);
  ArraySetting setting = settingOf(cellWidth, cellHeight, angle, southRowFirst, eastColumnFirst);
  MeasureRequest request = measureRequestOf(measures, reach, elevationUnit);
  // `sums` counts only when there is no rose; with a rose this copy is replaced below.
  std::vector<std::string> winds = sums;
  std::vector<MeanTerm> terms;
  if (rose) {
    // The terms carry indices into this very list of winds, so `winds` and `terms` have to be
    // taken from the same `RoseTerms`. Two lines of one direction stay two terms with the same
    // index, and the wind is swept once.
    RoseTerms lines = roseTermsOf(*rose);
    winds = lines.winds;
    for (const auto& [wind, weight] : lines.terms) terms.push_back({wind, weight});
  } else {
    // Without a rose each wind is one term of weight 1, so the sum is of the plain values.
    for (size_t wind = 0; wind < winds.size(); ++wind) terms.push_back({static_cast<int>(wind), 1});
  }
  // A rose without any weight has already raised its own error, so this catches an empty `sums`.
  if (winds.empty()) throw py::value_error("no winds to add");
  auto out = paddedArray<float>({static_cast<py::ssize_t>(measures.size()), elevation.shape(0), elevation.shape(1)});
  // `!rose` chooses the kind of result. With a rose, values 3 and 6 of weights 2 and 1 give (6 +
  // 6) / 3 = 4, and if the second has no value, 6 / 2 = 3. Without one, values 5, -2 and none add
  // up to 5.
  withoutTheGil([&](SweepFailure& failure) {
    return measureMeansArray(array, setting, winds, terms, !rose, request, place, threads, out.data, failure);
  });
  return out.array;
}

/// Whether elevations of the dtype, scale and offset are swept as whole 16-bit elevations.
bool wholeElevations(const py::dtype& dtype, double scale, double offset) {
  // Only the type, scale and offset are set and there are no cells behind this view, so the
  // question can be asked before any elevations are read. The test must rest on these three fields
  // alone.
  ElevationArray array;
  array.type = elementTypeOf(dtype);
  array.scale = scale;
  array.offset = offset;
  return holdsWholeElevations(array);
}

// The caller gives no inflection angle here, and "0" merely fills that field of the setting. The
// raster's extent and the window's first cell come before the window's own extent; all six are of
// one type, so a swap would not be caught by the compiler.
bool windowTakesAnglesOf(double cellWidth, double cellHeight, const std::string& wind, bool southRowFirst,
                         bool eastColumnFirst, int64_t rasterRows, int64_t rasterColumns, int64_t firstRow,
                         int64_t firstColumn, int64_t rows, int64_t columns) {
  return windowTakesAngles(settingOf(cellWidth, cellHeight, "0", southRowFirst, eastColumnFirst), wind,
                           {rasterRows, rasterColumns, firstRow, firstColumn}, rows, columns);
}

/// The rows and columns around a tile whose cells its angles within the reach (in metres) take.
py::tuple measureHaloOf(double cellWidth, double cellHeight, double reach, const std::string& elevationUnit) {
  // The row and column directions keep their defaults, as the halo is the same on both sides of
  // the tile. For cells 25 wide and 20 high, with elevations in metres and a reach of 100, that is
  // 100 / 20 = 5 rows and 100 / 25 = 4 columns, and with one more of each 6 and 5.
  auto [rows, columns] = measureHalo({cellWidth, cellHeight, "0"}, reachInUnit(reach, elevationUnit));
  return py::make_tuple(rows, columns);
}

// One step of a sweep over tiles. The lines returned last are what the next tiles need: those of
// `below` become `above` of the tile below, and those of `after` become `before` of the tile
// after, both in the wind's processing order. A tile can thus run only when its neighbours upwind
// are done.
py::tuple classifyTile(const py::array& elevation, const py::object& mask, const py::object& noData, double scale,
                       double offset, double cellWidth, double cellHeight, const std::string& wind,
                       const std::string& angle, bool southRowFirst, bool eastColumnFirst, int64_t rasterRows,
                       int64_t rasterColumns, int64_t firstRow, int64_t firstColumn, const py::object& above,
                       const py::object& before) {
  ElevationArray array = viewOf(elevation, mask, noData, scale, offset);
  ArraySetting setting = settingOf(cellWidth, cellHeight, angle, southRowFirst, eastColumnFirst);
  TilePlace place{rasterRows, rasterColumns, firstRow, firstColumn};
  // The edges come first because they fix how many lines each side must hand in; `edgeLinesOf`
  // checks the arrays against these counts before the sweep indexes them.
  TileEdges edges = tileEdgesOf(setting, wind, place, array.rows, array.columns);
  std::vector<EdgeLine> aboveLines = edgeLinesOf(above, edges.aboveCount);
  std::vector<EdgeLine> beforeLines = edgeLinesOf(before, edges.beforeCount);
  auto out = paddedArray<uint8_t>({elevation.shape(0), elevation.shape(1)});
  TileLines leaving = withoutTheGil([&](SweepFailure& failure) {
    return classifyArrayTile(array, setting, wind, place, aboveLines, beforeLines, out.data, failure);
  });
  return py::make_tuple(out.array, statesOf(leaving.below), statesOf(leaving.after));
}

/// The rose's means of the measures of its winds (measures x winds x rows x columns), the cells
/// with data those where measure `withData` has a value.
py::array meansOfMeasurePlanes(const py::array_t<float, py::array::c_style | py::array::forcecast>& planes,
                               const std::vector<std::pair<std::string, double>>& rose, int64_t withData) {
  // The dimensions are tested before the extents of the winds, rows and columns are read. As in
  // `sharesOfClasses`, the winds' planes must be in the order of `roseWinds`, and only their
  // number can be checked.
  if (planes.ndim() != 4) throw py::value_error("measures of the rose's winds: measures x winds x rows x columns");
  RoseTerms lines = roseTermsOf(rose);
  if (planes.shape(1) != static_cast<py::ssize_t>(lines.winds.size())) {
    throw py::value_error("measures of " + std::to_string(planes.shape(1)) + " winds for a rose of " +
                          std::to_string(lines.winds.size()));
  }
  // `withData` indexes the first dimension, the measures. It is checked here because the call
  // below takes raw pointers and knows no bounds for it but the number of measures.
  if (withData < 0 || withData >= planes.shape(0)) throw py::value_error("no such measure to tell the cells with data");
  std::vector<MeanTerm> terms;
  for (const auto& [wind, weight] : lines.terms) terms.push_back({wind, weight});
  auto out = paddedArray<float>({planes.shape(0), planes.shape(2), planes.shape(3)});
  const float* values = planes.data();
  const int64_t cells = planes.shape(2) * planes.shape(3);
  {
    py::gil_scoped_release released;
    // The winds are passed before the measures although the array has the measures first. Planes
    // of shape 2 x 3 x 10 x 20 mean 3 winds, 2 measures and 200 cells, and fill an output of 2 x
    // 10 x 20. The 1 is the number of threads.
    meansOfMeasures(values, planes.shape(1), planes.shape(0), cells, terms, withData, 1, out.data);
  }
  return out.array;
}

// Unlike the edge lines, the states are numbered from 0 and no count is expected: each names its
// line by its identity in the raster, so its place in the array does not have to say which line it
// is. None gives an empty list.
std::vector<LineMeasureState> measureStatesOf(const py::object& states) {
  std::vector<LineMeasureState> lines;
  if (states.is_none()) return lines;
  auto array = py::array_t<LineMeasureState, py::array::c_style | py::array::forcecast>::ensure(states);
  if (!array || array.ndim() != 1) throw py::value_error("the line states handed on by a tile upwind are no states");
  for (py::ssize_t n = 0; n < array.shape(0); ++n) lines.push_back(array.at(n));
  return lines;
}

// The reverse of `measureStatesOf`, entry for entry, with no spare entry to drop. An empty list
// gives an array of length 0.
py::array_t<LineMeasureState> measureStateArray(const std::vector<LineMeasureState>& states) {
  py::array_t<LineMeasureState> array(static_cast<py::ssize_t>(states.size()));
  auto out = array.mutable_unchecked<1>();
  for (size_t n = 0; n < states.size(); ++n) out(static_cast<py::ssize_t>(n)) = states[n];
  return array;
}

// As `classifyTile`, with a second kind of input from upwind: the edge lines carry what the
// classes need, the states what depth and distance need along each line. Both must come from the
// same neighbours and the same wind, or the tile's values would not continue theirs.
py::tuple measureTile(const py::array& elevation, const py::object& mask, const py::object& noData, double scale,
                      double offset, double cellWidth, double cellHeight, const std::string& wind,
                      const std::string& angle, const std::vector<std::string>& measures, bool southRowFirst,
                      bool eastColumnFirst, int64_t rasterRows, int64_t rasterColumns, int64_t firstRow,
                      int64_t firstColumn, const py::object& above, const py::object& before,
                      const py::object& aboveStates, const py::object& beforeStates, int64_t rowsBelow,
                      int64_t columnsAfter) {
  ElevationArray array = viewOf(elevation, mask, noData, scale, offset);
  ArraySetting setting = settingOf(cellWidth, cellHeight, angle, southRowFirst, eastColumnFirst);
  TilePlace place{rasterRows, rasterColumns, firstRow, firstColumn};
  TileEdges edges = tileEdgesOf(setting, wind, place, array.rows, array.columns);
  std::vector<EdgeLine> aboveLines = edgeLinesOf(above, edges.aboveCount);
  std::vector<EdgeLine> beforeLines = edgeLinesOf(before, edges.beforeCount);
  std::vector<LineMeasureState> aboveHeld = measureStatesOf(aboveStates), beforeHeld = measureStatesOf(beforeStates);
  // There is no reach here, so the unit is never looked at and "metre" only fills the parameter.
  MeasureRequest request = measureRequestOf(measures, py::none(), "metre");
  // Zero is allowed and means that the raster ends there. The upper bound keeps both sizes within
  // 32 bits, as the lines' own offsets and places are.
  if (rowsBelow < 0 || columnsAfter < 0 || rowsBelow > INT32_MAX || columnsAfter > INT32_MAX) {
    throw py::value_error("the tiles below and after have no size");
  }
  // The sweep needs room for the tile's classes as it works out the measures. They are not
  // returned, so plain memory is enough.
  std::vector<uint8_t> classes(static_cast<size_t>(array.rows * array.columns));
  auto out = paddedArray<float>({static_cast<py::ssize_t>(measures.size()), elevation.shape(0), elevation.shape(1)});
  TileMeasureLines leaving = withoutTheGil([&](SweepFailure& failure) {
    return measureArrayTile(array, setting, wind, place, aboveLines, beforeLines, aboveHeld, beforeHeld,
                            {rowsBelow, columnsAfter}, request, classes.data(), out.data, failure);
  });
  // The states come back as one array for both neighbours, whereas the edge lines are split into
  // those below and those after.
  return py::make_tuple(out.array, statesOf(leaving.lines.below), statesOf(leaving.lines.after),
                        measureStateArray(leaving.states));
}

// Lets a caller plan the order of the tiles without any elevations: the two flags tell from which
// corner the processing starts, and the two counts how many lines the tile will demand from above
// and from before.
py::tuple tileEdges(double cellWidth, double cellHeight, const std::string& wind, const std::string& angle,
                    bool southRowFirst, bool eastColumnFirst, int64_t rasterRows, int64_t rasterColumns,
                    int64_t firstRow, int64_t firstColumn, int64_t rows, int64_t columns) {
  ArraySetting setting = settingOf(cellWidth, cellHeight, angle, southRowFirst, eastColumnFirst);
  TileEdges edges = tileEdgesOf(setting, wind, {rasterRows, rasterColumns, firstRow, firstColumn}, rows, columns);
  return py::make_tuple(edges.rowsTopDown, edges.columnsLeftToRight, edges.aboveCount, edges.beforeCount);
}

py::tuple groundCells(const std::string& width, const std::string& height, bool geographic,
                      const py::object& latitude, const std::string& elevationUnit) {
  CellSize cell = groundCellsOf(width, height, geographic,
                                latitude.is_none() ? std::string() : latitude.cast<std::string>(), elevationUnit);
  return py::make_tuple(cell.cellWidth.value, cell.cellHeight.value);
}

// None for the metres or the unit's name becomes an empty optional, so the core can tell "not
// given" from a value. The name of the unit goes back with the sizes, because a caller that gave
// none could not tell otherwise what the sizes are measured in.
py::tuple groundCellsOfTransform(const std::vector<double>& transform, int64_t rows, int64_t columns,
                                 bool geographic, const py::object& coordinateMetres,
                                 const py::object& elevationUnit) {
  GroundCells cells = groundCellsOfGeotransform(
      transform, rows, columns, geographic,
      coordinateMetres.is_none() ? std::optional<double>{} : coordinateMetres.cast<double>(),
      elevationUnit.is_none() ? std::optional<std::string>{} : elevationUnit.cast<std::string>());
  return py::make_tuple(cells.cell.cellWidth.value, cells.cell.cellHeight.value, std::string(leemap::tools::singularName(cells.elevationUnit)));
}

}  // namespace
}  // namespace leemap::python

PYBIND11_MODULE(_leemap, m) {
  using namespace leemap::python;
  m.doc() = "The exposure model's sweeps over NumPy arrays (the compiled part of the package leemap).";
  // Both dtypes must be registered before any array of these structs is made or asked for, so this
  // stands ahead of `dtype::of` below; without it that call would throw and the import would fail.
  PYBIND11_NUMPY_DTYPE(LineState, index, offset, elevation);
  // The dtype takes its offsets from the struct, padding included: with doubles aligned to 8 bytes
  // the fields start at 0, 8, 12, 16 and 24, and an element takes 32 bytes.
  PYBIND11_NUMPY_DTYPE(LineMeasureState, line, last, obstacle, offset, elevation);
  // `ArgumentError` is a `std::runtime_error`, which pybind11 would turn into a RuntimeError.
  // Translators registered later are tried first, so this one gets it before that. Any other
  // exception leaves the `try` and goes on to the next translator.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const ArgumentError& error) {
      PyErr_SetString(PyExc_ValueError, error.what());
    }
  });
  // Gives Python the exact dtype, so that it can build arrays of lines that `edgeLinesOf` takes
  // without a conversion.
  m.attr("line_state") = py::dtype::of<LineState>();
  // The class codes and the no-data values of the shares and the measures, from their one definition.
  m.attr("NO_DATA") = int{leemap::WithoutData};
  // The braces refuse a narrowing conversion, so a definition changed to a type that does not fit
  // stops the build instead of giving Python another number.
  m.attr("PROTECTED") = int{leemap::Protected};
  m.attr("EXPOSED") = int{leemap::Exposed};
  m.attr("SHARE_NO_DATA") = double{leemap::tools::ShareNoData};
  m.attr("MEASURE_NO_DATA") = double{leemap::tools::MeasureNoData};
  // None of the functions names its arguments or gives defaults. Python must therefore pass all of
  // them by position, None included, and a change in the order of a function's parameters has to
  // be made in its callers too.
  m.def("ground_cells", &groundCells, "The ground size of cells given in the unit of the coordinates.");
  m.def("ground_cells_of_transform", &groundCellsOfTransform,
        "The ground size of the cells of a north-up grid from its geotransform, as leemap-map works it out.");
  m.def("classify", &classify, "The classes of the elevations for each wind, one plane a wind.");
  m.def("shares", &shares, "The sheltered share of a wind rose.");
  m.def("shares_of_classes", &sharesOfClasses, "The sheltered share of a rose from the classes of its winds.");
  m.def("rose_winds", &roseWinds, "The directions of a rose that its shares sweep, each once.");
  m.def("measure", &measure, "The shelter measures of the elevations for each wind, one stack of winds a measure.");
  m.def("measure_means", &measureMeans,
        "The shelter measures' means over a rose, or their sums above 0 over winds, one plane a measure.");
  m.def("whole_elevations", &wholeElevations, "Whether elevations of a dtype are swept as whole 16-bit ones.");
  m.def("window_takes_angles", &windowTakesAnglesOf,
        "Whether the angles of whole 16-bit elevations over a window of a raster are the raster's.");
  m.def("measure_halo", &measureHaloOf, "The rows and columns around a tile that its angles within a reach take.");
  m.def("classify_tile", &classifyTile, "The classes of a tile of a raster and the lines it hands on.");
  m.def("means_of_measures", &meansOfMeasurePlanes, "The rose's means of the measures of its winds.");
  m.def("measure_tile", &measureTile,
        "The depth and distance of a tile of a raster, and the lines and line states it hands on.");
  m.def("tile_edges", &tileEdges, "The processing order of a wind and the lines a tile takes.");
}
