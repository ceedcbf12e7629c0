#pragma once
// Rows of elevations taken from an array in memory, of any element type and any strides (a view
// of every other row, columns running backwards), into the rows that a sweep takes: whole 16-bit
// elevations from 8- and 16-bit integers, the nearest RealNums from any other type, and which
// cells hold data. A cell is without data where the array's mask says so, where it equals the
// no-data value as GDAL's masks find it, or where it is NaN; scale and offset, where given, turn
// the stored values into elevations (value x scale + offset, in double) after that test.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "numeric/real_num.h"

namespace leemap {

enum class ElementType : uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64 };

/// The bytes of an element of the type.
std::size_t elementBytes(ElementType type);

/// An array of rows x columns elements: element (r, c), from 0, at cells + r x rowStride + c x
/// columnStride bytes; the mask likewise, nonzero where a cell has no data.
struct ElevationArray {
  const std::byte* cells = nullptr;
  ElementType type = ElementType::Int16;
  int64_t rows = 0;
  int64_t columns = 0;
  int64_t rowStride = 0;
  int64_t columnStride = 0;
  const uint8_t* mask = nullptr;
  int64_t maskRowStride = 0;
  int64_t maskColumnStride = 0;
  std::optional<double> noData;
  double scale = 1;
  double offset = 0;
};

/// Whether the sweep takes the array's values as whole 16-bit elevations: 8- and 16-bit integers
/// without a scale or an offset.
bool holdsWholeElevations(const ElevationArray& array);

/// The cells of a row as they are taken: `count` of them from element (row, column), the column
/// moving by `step` (1 or -1) from each to the next.
struct RowCells {
  int64_t row = 0;
  int64_t column = 0;
  int32_t step = 1;
  int32_t count = 0;
};

/// Takes the cells into elevation[0..count - 1] and withData[0..count - 1], in the order taken;
/// only where holdsWholeElevations. Gives whether every cell holds data.
bool takeWholeElevations(const ElevationArray& array, const RowCells& cells, int16_t* elevation, uint8_t* withData);

/// The same as the nearest RealNums, a cell without data taken as 0. Gives whether every cell
/// holds data; `beyond` receives the first cell (in the order taken, from 0) with data beyond the
/// model's numbers, or -1.
bool takeRealElevations(const ElevationArray& array, const RowCells& cells, RealNum* elevation, uint8_t* withData,
                        int32_t& beyond);

/// Where the cells of a row lie as whole 16-bit elevations that a sweep may take as they are: the
/// place one cell before the row's first, so that the row is indexed from 1, where the array holds
/// 16-bit integers side by side and aligned, without a mask, a no-data value, a scale or an
/// offset; else null.
const int16_t* wholeElevationsInPlace(const ElevationArray& array, int64_t row);

/// The value of element (row, column) as a double, after the scale and offset.
double elevationAt(const ElevationArray& array, int64_t row, int64_t column);

}  // namespace leemap
