// The row streams: rows handed out and stored in processing order, in sequential mode and in seek
// mode, the blocks of sequential mode, the zero fill of seek mode, and images of the wrong length.

#include "raster/row_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "numeric/error_codes.h"
#include "support/temp_folder.h"

namespace leemap {
namespace {

using testing::TempFolder;

/// A cell value that tells the cell's place in the file apart from its neighbours'.
int16_t cellAt(int32_t row, int32_t column) { return static_cast<int16_t>(row * 7919 + column * 31 - 20000); }

/// The class byte a test stores for processing row k, position j.
uint8_t classAt(int32_t k, int32_t j) { return static_cast<uint8_t>(k * 13 + j * 3 + 1); }

std::string inputImage(int32_t rows, int32_t columns, int32_t extraCells = 0) {
  std::vector<int16_t> cells;
  cells.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns) + static_cast<size_t>(extraCells));
  for (int32_t r = 1; r <= rows; ++r) {
    for (int32_t c = 1; c <= columns; ++c) cells.push_back(cellAt(r, c));
  }
  for (int32_t n = 0; n < extraCells; ++n) cells.push_back(static_cast<int16_t>(-1 - n));
  return testing::cellBytes(cells);
}

struct Order {
  bool rowsTopDown;
  bool columnsLeftToRight;
};

int32_t fileRow(const Order& o, int32_t rows, int32_t k) { return o.rowsTopDown ? k : rows + 1 - k; }
int32_t fileColumn(const Order& o, int32_t columns, int32_t j) { return o.columnsLeftToRight ? j : columns + 1 - j; }

/// The output image that storing classAt(k, j) for every processing row must leave.
std::string expectedOutput(const Order& o, int32_t rows, int32_t columns) {
  std::string bytes(static_cast<size_t>(rows) * static_cast<size_t>(columns), '\0');
  for (int32_t k = 1; k <= rows; ++k) {
    for (int32_t j = 1; j <= columns; ++j) {
      size_t at = static_cast<size_t>(fileRow(o, rows, k) - 1) * static_cast<size_t>(columns) +
                  static_cast<size_t>(fileColumn(o, columns, j) - 1);
      bytes[at] = static_cast<char>(classAt(k, j));
    }
  }
  return bytes;
}

class Streams {
 public:
  Streams(const TempFolder& folder, int32_t rows, int32_t columns, Order order)
      : folder_(folder), rows_(rows), columns_(columns), order_(order) {
    EXPECT_LE(columns, MaxCells) << "no raster has more columns";
    EXPECT_EQ(allocateRowBuffers(streams_), std::nullopt);
  }

  /// Opens the streams; gives their failure.
  std::optional<Failure> tryOpen() {
    return openRowStreams(streams_, folder_.file("in.img"), folder_.file("out.img"), folder_.file("out.doc"), rows_,
                          columns_, order_.rowsTopDown, order_.columnsLeftToRight);
  }
  void open() { EXPECT_EQ(tryOpen(), std::nullopt); }

  /// Reads processing row k and checks that every position got its file cell.
  void readAndCheck(int32_t k) {
    EXPECT_EQ(readElevationRow(streams_, k), std::nullopt) << "processing row " << k;
    for (int32_t j = 1; j <= columns_; ++j) {
      int16_t expected = cellAt(fileRow(order_, rows_, k), fileColumn(order_, columns_, j));
      if (streams_.elevation[static_cast<size_t>(j)] != expected) {
        ADD_FAILURE() << "processing row " << k << ", position " << j << ": "
                      << streams_.elevation[static_cast<size_t>(j)] << " instead of " << expected;
        return;
      }
    }
  }

  void write(int32_t k) {
    for (int32_t j = 1; j <= columns_; ++j) streams_.classRow[static_cast<size_t>(j)] = classAt(k, j);
    EXPECT_EQ(writeClassRow(streams_, k), std::nullopt) << "processing row " << k;
  }
  void close() { EXPECT_EQ(closeRowStreams(streams_), std::nullopt); }

  /// Every row read and written in the order of the sweeps.
  void runAll() {
    open();
    for (int32_t k = 1; k <= rows_; ++k) {
      readAndCheck(k);
      write(k);
    }
    close();
  }

  /// Takes up to `wanted` rows from k, checks that each has its file cells and fills the places of
  /// their classes; gives how many rows were taken.
  int32_t takeAndCheck(int32_t k, int32_t wanted) {
    int32_t count = 0;
    EXPECT_EQ(takeRows(streams_, k, wanted, count), std::nullopt) << "processing row " << k;
    EXPECT_GE(count, 1);
    EXPECT_LE(count, std::min(wanted, rows_ - k + 1));
    for (int32_t row = k; row < k + count; ++row) {
      const int16_t* elevation = elevationRow(streams_, row);
      uint8_t* classes = classRowPlace(streams_, row);
      for (int32_t j = 1; j <= columns_; ++j) {
        int16_t expected = cellAt(fileRow(order_, rows_, row), fileColumn(order_, columns_, j));
        if (elevation[j] != expected) {
          ADD_FAILURE() << "processing row " << row << ", position " << j << ": " << elevation[j] << " instead of "
                        << expected;
          return count;
        }
        classes[j] = classAt(row, j);
      }
    }
    return count;
  }

  RowStreams& streams() { return streams_; }

 private:
  const TempFolder& folder_;
  int32_t rows_, columns_;
  Order order_;
  RowStreams streams_;
};

std::string describe(int32_t rows, int32_t columns, Order o) {
  char text[96];
  std::snprintf(text, sizeof text, "%d x %d, rows %s, columns %s", rows, columns,
                o.rowsTopDown ? "top down (sequential)" : "bottom up (seek)",
                o.columnsLeftToRight ? "left to right" : "right to left");
  return text;
}

/// Where two images first differ, as a row and a column of the file.
std::string firstDifference(const std::string& actual, const std::string& expected, int32_t columns) {
  if (actual.size() != expected.size()) {
    return "length " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size());
  }
  for (size_t at = 0; at < actual.size(); ++at) {
    if (actual[at] != expected[at]) {
      return "first difference at file row " + std::to_string(at / static_cast<size_t>(columns) + 1) + ", column " +
             std::to_string(at % static_cast<size_t>(columns) + 1);
    }
  }
  return "same";
}

constexpr Order Seek{false, false};

TEST(RowStreams, EveryOrderOfRowsAndColumns) {
  struct Case {
    int32_t rows, columns;
  };
  for (Case c : {Case{3, 4}, {1, 7}, {6, 1}, {1, 1}, {100, 300}, {37, 1999}, {2, 3000}, {3000, 2}}) {
    for (Order o : {Order{true, true}, Order{true, false}, Order{false, true}, Order{false, false}}) {
      SCOPED_TRACE(describe(c.rows, c.columns, o));
      TempFolder folder;
      folder.write("in.img", inputImage(c.rows, c.columns));
      Streams streams(folder, c.rows, c.columns, o);
      streams.runAll();
      EXPECT_EQ(firstDifference(folder.read("out.img"), expectedOutput(o, c.rows, c.columns), c.columns), "same");
    }
  }
}

TEST(RowStreams, RowsTakenAndStoredInBlocksOfAnySize) {
  // Rows that end within the blocks of 30000 cells and at their ends, blocks of rows that reach
  // beyond what has been read, and more rows wanted than the streams hold.
  struct Case {
    int32_t rows, columns;
  };
  for (Case c : {Case{37, 2999}, {100, 300}, {50, 3000}, {7, 1}, {3000, 2}}) {
    for (Order o : {Order{true, true}, Order{true, false}, Order{false, true}, Order{false, false}}) {
      for (int32_t wanted : {1, 7, 32, 1000}) {
        SCOPED_TRACE(describe(c.rows, c.columns, o) + ", " + std::to_string(wanted) + " rows wanted");
        TempFolder folder;
        folder.write("in.img", inputImage(c.rows, c.columns));
        Streams s(folder, c.rows, c.columns, o);
        s.open();
        for (int32_t k = 1; k <= c.rows;) {
          int32_t count = s.takeAndCheck(k, wanted);
          if (count < 1) break;
          EXPECT_EQ(storeRows(s.streams(), k + count - 1), std::nullopt);
          k += count;
        }
        s.close();
        EXPECT_EQ(firstDifference(folder.read("out.img"), expectedOutput(o, c.rows, c.columns), c.columns), "same");
      }
    }
  }
}

TEST(RowStreams, AFailureWithinABlockLeavesWhatRowsStoredOneAtATimeLeave) {
  // 40 rows of 3000 cells taken as one block, of which the first 14 are stored when the run
  // fails: the output holds the completed block of rows 1 to 10 in sequential mode, and rows 1
  // to 14 in seek mode.
  for (Order o : {Order{true, false}, Order{false, true}}) {
    SCOPED_TRACE(describe(40, 3000, o));
    TempFolder folder;
    folder.write("in.img", inputImage(40, 3000));
    Streams s(folder, 40, 3000, o);
    s.open();
    ASSERT_GE(s.takeAndCheck(1, 32), 14);
    EXPECT_EQ(storeRows(s.streams(), 14), std::nullopt);
    EXPECT_EQ(writeCompletedBlocks(s.streams()), std::nullopt);
    std::string expected = expectedOutput(o, 40, 3000);
    if (o.rowsTopDown) {
      expected.resize(30000);
    } else {
      std::fill(expected.begin(), expected.end() - 14 * 3000, '\0');
    }
    EXPECT_EQ(firstDifference(folder.read("out.img"), expected, 3000), "same");
  }
}

TEST(RowStreams, SeekModeStartsAtTheBottomRowAndEachRowAtItsEnd) {
  // 3 rows of 4 columns, wind from the lower right: the bottom row first, each row from its end.
  TempFolder folder;
  folder.write("in.img", inputImage(3, 4));
  Streams s(folder, 3, 4, Seek);
  s.open();
  EXPECT_EQ(folder.read("out.img"), std::string(12, '\0')) << "the output has its full length before the first row";

  EXPECT_EQ(readElevationRow(s.streams(), 1), std::nullopt);
  EXPECT_EQ(s.streams().elevation[4], cellAt(3, 1));
  EXPECT_EQ(s.streams().elevation[3], cellAt(3, 2));
  EXPECT_EQ(s.streams().elevation[2], cellAt(3, 3));
  EXPECT_EQ(s.streams().elevation[1], cellAt(3, 4));
  s.write(1);
  // A stored row waits in the output block until more rows go out with it; a run that ends has
  // it written.
  EXPECT_EQ(writeCompletedBlocks(s.streams()), std::nullopt);
  std::string afterRow1(12, '\0');
  for (int j = 1; j <= 4; ++j) afterRow1[static_cast<size_t>(8 + 4 - j)] = static_cast<char>(classAt(1, j));
  EXPECT_EQ(folder.read("out.img"), afterRow1) << "classRow[4] .. classRow[1] into bytes 8 to 11";

  s.readAndCheck(2);
  s.write(2);
  EXPECT_EQ(readElevationRow(s.streams(), 3), std::nullopt);
  EXPECT_EQ(s.streams().elevation[4], cellAt(1, 1)) << "the top row last, from record 0";
  EXPECT_EQ(s.streams().elevation[1], cellAt(1, 4));
  s.write(3);
  s.close();
  EXPECT_EQ(folder.read("out.img"), expectedOutput(Seek, 3, 4));
}

TEST(RowStreams, SequentialModeWritesWholeBlocksUntilTheClose) {
  // 100 rows of 300 columns are exactly one block: nothing reaches the file before the block is
  // full, the full block is written with the last row, and the close adds nothing.
  TempFolder folder;
  folder.write("in.img", inputImage(100, 300));
  Streams s(folder, 100, 300, {true, true});
  s.open();
  for (int32_t k = 1; k <= 100; ++k) {
    s.readAndCheck(k);
    s.write(k);
    if (k == 99) {
      EXPECT_EQ(std::filesystem::file_size(folder.path() / "out.img"), 0u);
    }
  }
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "out.img"), 30000u);
  s.close();
  EXPECT_EQ(folder.read("out.img"), expectedOutput({true, true}, 100, 300));

  // One block and a row more: the last row waits for the close.
  TempFolder more;
  more.write("in.img", inputImage(101, 300));
  Streams t(more, 101, 300, {true, false});
  t.open();
  for (int32_t k = 1; k <= 101; ++k) {
    t.readAndCheck(k);
    t.write(k);
  }
  EXPECT_EQ(std::filesystem::file_size(more.path() / "out.img"), 30000u);
  t.close();
  EXPECT_EQ(more.read("out.img"), expectedOutput({true, false}, 101, 300));
}

TEST(RowStreams, ALargestRasterInSeekMode) {
  // 3000 x 3000: the bottom row begins at byte 2 x 2999 x 3000 = 17994000 of the input, and the
  // output is 9000000 bytes long, all zero before the first row.
  constexpr int32_t Size = 3000;
  TempFolder folder;
  folder.write("in.img", inputImage(Size, Size));
  Streams s(folder, Size, Size, {false, true});
  s.open();
  EXPECT_EQ(folder.read("out.img"), std::string(9000000, '\0'));
  EXPECT_EQ(readElevationRow(s.streams(), 1), std::nullopt);
  std::string input = folder.read("in.img");
  EXPECT_EQ(static_cast<uint8_t>(input[17994000]), static_cast<uint8_t>(s.streams().elevation[1] & 0xFF));
  EXPECT_EQ(s.streams().elevation[1], cellAt(Size, 1));
  s.write(1);
  for (int32_t k = 2; k <= Size; ++k) {
    s.readAndCheck(k);
    s.write(k);
  }
  s.close();
  std::string output = folder.read("out.img");
  EXPECT_EQ(firstDifference(output, expectedOutput({false, true}, Size, Size), Size), "same");
}

TEST(RowStreams, CellsBeyondTheRasterAreIgnored) {
  for (Order o : {Order{true, true}, Order{false, false}}) {
    for (int32_t extra : {1, 29999, 30000, 70001}) {
      SCOPED_TRACE(describe(5, 6, o) + ", " + std::to_string(extra) + " cells more");
      TempFolder folder;
      std::string image = inputImage(5, 6, extra);
      folder.write("in.img", image + "\x07");  // and half a cell
      Streams streams(folder, 5, 6, o);
      streams.runAll();
      EXPECT_EQ(folder.read("out.img"), expectedOutput(o, 5, 6));
    }
  }
}

TEST(RowStreams, AShortImageFailsWithCode100BeforeTheOutputIsTouched) {
  struct Case {
    const char* name;
    int32_t rows, columns;
    Order order;
    size_t bytes;  // of the input image
  };
  for (const Case& c : std::initializer_list<Case>{
           {"sequential, empty", 3, 4, {true, true}, 0},
           {"sequential, within the first block", 3, 4, {true, true}, 2 * 10},
           {"sequential, half a cell short", 3, 4, {true, false}, 2 * 12 - 1},
           {"sequential, one cell short of the first block", 12, 3000, {true, true}, 2 * 29999},
           {"sequential, within the second block", 20, 3000, {true, true}, 2 * 45000},
           {"seek, empty", 3, 4, Seek, 0},
           {"seek, half a cell short", 3, 4, Seek, 2 * 12 - 1},
           {"seek, a row short", 3, 4, {false, true}, 2 * 8},
           {"seek, the largest raster a cell short", 3000, 3000, Seek, 2 * 8999999},
       }) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("in.img", inputImage(c.rows, c.columns).substr(0, c.bytes));
    folder.write("out.img", "earlier image");
    folder.write("out.doc", "earlier documentation");
    Streams s(folder, c.rows, c.columns, c.order);
    EXPECT_EQ(s.tryOpen(), (Failure{ReadPastEnd, Operation::OpenFile}));
    EXPECT_EQ(folder.read("out.img"), "earlier image");
    EXPECT_EQ(folder.read("out.doc"), "earlier documentation");
  }
}

/// Runs rows until a read fails, the input image cut to `bytes` once the streams are open; gives
/// the failure and the processing row whose reading failed.
struct Ended {
  std::optional<Failure> failure;
  int32_t row = 0;
};
Ended runUntilTheEnd(Streams& s, const TempFolder& folder, int32_t rows, size_t bytes) {
  s.open();
  std::filesystem::resize_file(folder.path() / "in.img", bytes);
  for (int32_t k = 1; k <= rows; ++k) {
    if (auto failure = readElevationRow(s.streams(), k)) return {failure, k};
    s.write(k);
  }
  s.close();
  return {};
}

TEST(RowStreams, AnImageCutShortDuringTheRunFailsWithCode100) {
  // Sequential mode has read the first block when the streams open: the cut shows at the next.
  struct Case {
    const char* name;
    int32_t rows, columns;
    Order order;
    size_t bytes;        // of the input image after the cut
    int32_t endingRow;   // the processing row whose reading fails
    size_t outputBytes;  // what the output image holds then
  };
  for (const Case& c : std::initializer_list<Case>{
           {"sequential, the first block full", 12, 3000, {true, false}, 2 * 30000, 11, 30000},
           {"sequential, within the second block", 20, 3000, {true, true}, 2 * 45000, 16, 30000},
           {"sequential, within a row of the second block", 20, 2999, {true, false}, 2 * 45000, 16, 30000},
           {"sequential, after two full blocks", 25, 3000, {true, true}, 2 * 60000, 21, 60000},
           {"seek, empty", 3, 4, Seek, 0, 1, 12},
           {"seek, the bottom row half a cell short", 3, 4, Seek, 2 * 12 - 1, 1, 12},
           {"seek, the bottom row a row short", 3, 4, {false, true}, 2 * 8, 1, 12},
       }) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("in.img", inputImage(c.rows, c.columns));
    Streams s(folder, c.rows, c.columns, c.order);
    Ended ended = runUntilTheEnd(s, folder, c.rows, c.bytes);
    EXPECT_EQ(ended.failure, (Failure{ReadPastEnd, Operation::ReadFile}));
    EXPECT_EQ(ended.row, c.endingRow);
    std::string output = folder.read("out.img");
    ASSERT_EQ(output.size(), c.outputBytes);
    if (c.order.rowsTopDown) {
      // The full blocks of the rows before, as they were stored.
      EXPECT_EQ(output, expectedOutput(c.order, c.rows, c.columns).substr(0, c.outputBytes));
    } else {
      EXPECT_EQ(output, std::string(c.outputBytes, '\0'));
    }
  }
}

TEST(RowStreams, AnExistingOutputImageIsReplaced) {
  for (Order o : {Order{true, true}, Order{true, false}, Order{false, true}, Order{false, false}}) {
    SCOPED_TRACE(describe(4, 5, o));
    TempFolder folder;
    folder.write("in.img", inputImage(4, 5));
    folder.write("out.img", std::string(100000, '\xFF'));
    Streams streams(folder, 4, 5, o);
    streams.runAll();
    EXPECT_EQ(folder.read("out.img"), expectedOutput(o, 4, 5));
  }
}

TEST(RowStreams, AMissingInputImageLeavesTheOutputAlone) {
  for (Order o : {Order{true, true}, Seek}) {
    SCOPED_TRACE(describe(4, 5, o));
    TempFolder folder;
    folder.write("out.img", "earlier");
    Streams s(folder, 4, 5, o);
    EXPECT_EQ(s.tryOpen(), (Failure{FileNotFound, Operation::OpenFile}));
    EXPECT_EQ(folder.read("out.img"), "earlier");
  }
}

}  // namespace
}  // namespace leemap
