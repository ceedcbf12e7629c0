// Rows taken from arrays in memory: every element type into whole elevations or RealNums, rows
// of any strides (backwards, every other cell), cells without data by mask, by no-data value (an
// integer exactly, a float as GDAL's masks find it) and by NaN, scale and offset after the test,
// values beyond the model's numbers, and rows taken in place.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "exposure/array_rows.h"

namespace leemap {
namespace {

/// A row of `values` stored as T, `gap` elements apart.
template <typename T>
struct StoredRow {
  std::vector<T> cells;
  // Points into the buffer of `cells` above. A copy of the row would still point at the original's
  // buffer, so a row must not be copied and then used after the original is gone.
  ElevationArray array;

  // The elements in the gaps stay zero. A reader that ignores the stride picks up those zeros and
  // fails the comparison. The values must fit T, as they are cast from double without a check.
  StoredRow(ElementType type, const std::vector<double>& values, int gap = 1) {
    cells.assign(values.size() * static_cast<size_t>(gap), T{});
    for (size_t n = 0; n < values.size(); ++n) cells[n * static_cast<size_t>(gap)] = static_cast<T>(values[n]);
    array.cells = reinterpret_cast<const std::byte*>(cells.data());
    array.type = type;
    array.rows = 1;
    array.columns = static_cast<int64_t>(values.size());
    // Strides are in bytes, not elements: 16-bit cells with a gap of 2 are 4 bytes apart.
    array.rowStride = static_cast<int64_t>(cells.size() * sizeof(T));
    array.columnStride = gap * static_cast<int64_t>(sizeof(T));
  }

  // The fields are the row, the first column, the step from cell to cell and the number of cells.
  RowCells forward() const { return {0, 0, 1, static_cast<int32_t>(array.columns)}; }
  // Starts at the last column and steps by -1, so the results come out in reverse order of the
  // columns.
  RowCells backward() const { return {0, array.columns - 1, -1, static_cast<int32_t>(array.columns)}; }
};

// Takes one row as RealNums. `marks` is rewritten with a 1 for a cell with data and a 0 for one
// without; `beyond` receives the position of the first value too large for the model, or -1 if
// there is none.
std::vector<double> realsOf(const ElevationArray& array, const RowCells& cells, std::string& marks, int32_t& beyond) {
  std::vector<RealNum> elevation(static_cast<size_t>(cells.count));
  std::vector<uint8_t> withData(static_cast<size_t>(cells.count));
  bool every = takeRealElevations(array, cells, elevation.data(), withData.data(), beyond);
  marks.clear();
  for (uint8_t mark : withData) marks += mark ? '1' : '0';
  // The returned flag must agree with the marks: true exactly when no cell lacks data. Each call
  // of this helper checks that.
  EXPECT_EQ(every, marks.find('0') == std::string::npos);
  std::vector<double> values;
  for (RealNum value : elevation) values.push_back(value.value);
  return values;
}

TEST(ArrayRows, EveryTypeIntoTheSweepsKinds) {
  std::string marks;
  int32_t beyond = 0;
  {
    // The least and greatest values of the type show that the sign survives the widening to 16
    // bits, and the backward row that the order is the one asked for.
    StoredRow<int8_t> row(ElementType::Int8, {-128, 0, 127});
    ASSERT_TRUE(holdsWholeElevations(row.array));
    int16_t elevation[3];
    uint8_t withData[3];
    EXPECT_TRUE(takeWholeElevations(row.array, row.backward(), elevation, withData));
    EXPECT_EQ((std::vector<int16_t>{elevation, elevation + 3}), (std::vector<int16_t>{127, 0, -128}));
  }
  {
    // One byte per cell and a gap of 3 put the cells 3 bytes apart. 200 and 255 would turn
    // negative if the bytes were read as signed.
    StoredRow<uint8_t> row(ElementType::UInt8, {0, 200, 255}, 3);
    int16_t elevation[3];
    uint8_t withData[3];
    EXPECT_TRUE(takeWholeElevations(row.array, row.forward(), elevation, withData));
    EXPECT_EQ((std::vector<int16_t>{elevation, elevation + 3}), (std::vector<int16_t>{0, 200, 255}));
  }
  {
    // 16-bit unsigned integers beyond the whole elevations, and 64-bit integers: the nearest RealNums.
    StoredRow<uint16_t> row(ElementType::UInt16, {65535, 1, 40000});
    // 65535 and 40000 lie above 32767, the largest 16-bit signed integer.
    EXPECT_FALSE(holdsWholeElevations(row.array));
    EXPECT_EQ(realsOf(row.array, row.forward(), marks, beyond), (std::vector<double>{65535, 1, 40000}));
    StoredRow<int64_t> big(ElementType::Int64, {0, 0});
    big.cells[1] = (int64_t{1} << 41) + 1;  // 42 bits: to the nearest of 40
    // At 2^41 neighbouring numbers of 40 bits are 4 apart, so the extra 1 is rounded away.
    EXPECT_EQ(realsOf(big.array, big.forward(), marks, beyond)[1], std::ldexp(1.0, 41));
  }
  {
    StoredRow<double> row(ElementType::Float64, {0.1, -2.5, NAN});
    std::vector<double> values = realsOf(row.array, row.forward(), marks, beyond);
    EXPECT_EQ(values[0], tryRealFromDouble(0.1).value.value);
    EXPECT_NE(values[0], 0.1);  // 40 bits, not 53
    EXPECT_EQ(marks, "110");
    // A NaN counts as a cell without data, not as a value beyond the model's numbers.
    EXPECT_EQ(beyond, -1);
  }
}

TEST(ArrayRows, CellsWithoutData) {
  struct Case {
    const char* name;
    ElementType type;
    std::vector<double> values;
    std::optional<double> noData;
    const char* marks;
  };
  // About 0.001 away from -9999, while -9998 in the same row is a whole unit away and stays a cell
  // with data.
  const double nearNoData = -9999 * (1 + 1e-7);  // within GDAL's two float epsilons
  for (const Case& c : std::initializer_list<Case>{
           {"an integer no-data value", ElementType::Int32, {-9999, 5, -9998}, -9999, "011"},
           {"a no-data value the type cannot hold", ElementType::UInt8, {255, 0, 1}, -1, "111"},
           {"a fractional no-data value of integers", ElementType::Int16, {3, 4, 3}, 3.5, "111"},
           {"a float near the no-data value", ElementType::Float64, {-9999, nearNoData, -9998}, -9999, "001"},
           {"a float32 near it in floats", ElementType::Float32, {-9999, -9999.0005, -9998}, -9999, "001"},
           {"a NaN no-data value", ElementType::Float32, {NAN, 1, 2}, NAN, "011"},
           {"NaN without a no-data value", ElementType::Float64, {1, NAN, 2}, std::nullopt, "101"},
       }) {
    SCOPED_TRACE(c.name);
    std::string marks;
    int32_t beyond = 0;
    // Generic, so that one body serves each element type. The row is constructed directly in the
    // parameter, which keeps its array pointing at its own cells.
    auto check = [&](auto row) {
      row.array.noData = c.noData;
      // The array itself tells which way it can be taken. Both ways must leave the same marks for
      // the same cells.
      if (holdsWholeElevations(row.array)) {
        int16_t elevation[3];
        uint8_t withData[3];
        takeWholeElevations(row.array, row.forward(), elevation, withData);
        marks.clear();
        for (uint8_t mark : withData) marks += mark ? '1' : '0';
      } else {
        realsOf(row.array, row.forward(), marks, beyond);
      }
      EXPECT_EQ(marks, c.marks);
    };
    // The element type of the row must match c.type, since array.type alone says how the bytes are
    // to be read.
    switch (c.type) {
      case ElementType::Int32:
        check(StoredRow<int32_t>(c.type, c.values));
        break;
      case ElementType::UInt8:
        check(StoredRow<uint8_t>(c.type, c.values));
        break;
      case ElementType::Int16:
        check(StoredRow<int16_t>(c.type, c.values));
        break;
      case ElementType::Float32:
        // As a float, -9999.0005 becomes the neighbour of -9999, 2^-10 further on, so the two are
        // close but not equal.
        check(StoredRow<float>(c.type, c.values));
        break;
      default:
        check(StoredRow<double>(c.type, c.values));
    }
  }
  // A mask of its own strides: nonzero where a cell has no data.
  StoredRow<int16_t> row(ElementType::Int16, {1, 2, 3, 4});
  // With a stride of 2 the columns find 0, 1, 0, 1. The 9s in between are nonzero, so a reader
  // that ignores the stride would mark the wrong cells as empty.
  const uint8_t mask[8] = {0, 9, 1, 9, 0, 9, 1, 9};
  row.array.mask = mask;
  row.array.maskColumnStride = 2;
  int16_t elevation[4];
  uint8_t withData[4];
  EXPECT_FALSE(takeWholeElevations(row.array, row.backward(), elevation, withData));
  // Taken backwards, the mask reads 1, 0, 1, 0, and a mark is its opposite: 0, 1, 0, 1.
  EXPECT_EQ((std::vector<uint8_t>{withData, withData + 4}), (std::vector<uint8_t>{0, 1, 0, 1}));
  EXPECT_EQ(wholeElevationsInPlace(row.array, 0), nullptr) << "a masked row is taken through its marks";
}

TEST(ArrayRows, ScaleAndOffsetAfterTheNoDataTestAndValuesBeyondTheModel) {
  StoredRow<uint16_t> row(ElementType::UInt16, {100, 65535, 200});
  // The no-data value is compared with the stored number. After scale and offset 65535 would be
  // 32757.5 and would no longer match.
  row.array.noData = 65535;
  row.array.scale = 0.5;
  row.array.offset = -10;
  // Integers with a scale of 0.5 can come out as fractions, so the row has to go through RealNums.
  EXPECT_FALSE(holdsWholeElevations(row.array));
  std::string marks;
  int32_t beyond = 0;
  std::vector<double> values = realsOf(row.array, row.forward(), marks, beyond);
  EXPECT_EQ(marks, "101");
  // 100 * 0.5 - 10 is 40, and 200 gives 90 in the same way. Adding the offset before scaling would
  // give 45 and 95.
  EXPECT_EQ(values[0], 40);
  EXPECT_EQ(values[2], 90);
  StoredRow<double> huge(ElementType::Float64, {1, 1e39, -INFINITY, 2});
  realsOf(huge.array, huge.backward(), marks, beyond);
  // Backwards the row reads 2, -infinity, 1e39, 1. The position counts the cells taken, so it is
  // 1, although that cell lies in column 2.
  EXPECT_EQ(beyond, 1) << "the first beyond, in the order taken";
  // Infinity times a scale of 0 is no number: a cell without data.
  StoredRow<float> infinite(ElementType::Float32, {INFINITY, 1});
  infinite.array.scale = 0;
  realsOf(infinite.array, infinite.forward(), marks, beyond);
  EXPECT_EQ(marks, "01");
}

TEST(ArrayRows, WholeElevationsInPlace) {
  StoredRow<int16_t> row(ElementType::Int16, {7, 8, 9});
  const int16_t* place = wholeElevationsInPlace(row.array, 0);
  ASSERT_NE(place, nullptr);
  // The pointer stands one element before the row, so that place[1] is the first cell, as for code
  // that counts columns from 1. place[0] is no cell of the row.
  EXPECT_EQ(place + 1, row.cells.data());
  StoredRow<int16_t> strided(ElementType::Int16, {7, 8, 9}, 2);
  // The cells are not adjacent, so no plain pointer can stand for the row.
  EXPECT_EQ(wholeElevationsInPlace(strided.array, 0), nullptr);
  row.array.noData = 8;
  // A bare pointer carries no marks, so a row with a no-data value has to be taken through the
  // copying function.
  EXPECT_EQ(wholeElevationsInPlace(row.array, 0), nullptr);
}

}  // namespace
}  // namespace leemap
