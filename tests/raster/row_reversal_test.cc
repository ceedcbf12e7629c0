// Rows turned end for end in place: every length around the width of the vectors, whose two ends
// meet in the middle in every way, for both kinds of cell.

#include "raster/row_reversal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace leemap {
namespace {

template <typename Cell>
void expectReversedLikeStd(int32_t count) {
  // A guard cell on each side must stay as it is.
  std::vector<Cell> cells(static_cast<size_t>(count) + 2);
  std::iota(cells.begin(), cells.end(), static_cast<Cell>(-7));
  std::vector<Cell> expected = cells;
  std::reverse(expected.begin() + 1, expected.end() - 1);
  reverseCells(cells.data() + 1, count);
  EXPECT_EQ(cells, expected) << count << " cells of " << sizeof(Cell) << " bytes";
}

TEST(RowReversal, EveryLengthUpToSeveralVectorsAndTheLongestRows) {
  for (int32_t count = 0; count <= 80; ++count) {
    expectReversedLikeStd<int16_t>(count);
    expectReversedLikeStd<uint8_t>(count);
  }
  for (int32_t count : {2999, 3000}) {
    expectReversedLikeStd<int16_t>(count);
    expectReversedLikeStd<uint8_t>(count);
  }
}

}  // namespace
}  // namespace leemap
