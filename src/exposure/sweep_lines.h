#pragma once
// What both sweeps share: the fixed setting of the run, the elevations they take, and the arrays
// of the wind lines.

#include <concepts>
#include <cstdint>
#include <vector>

#include "exposure/model_grid.h"
#include "exposure/shelter_table.h"
#include "numeric/real_num.h"
#include "raster/raster_grid.h"

namespace leemap {

struct SweepSetting {
  int32_t rows = 0;
  int32_t columns = 0;
  CellSize cellSize;
  RealNum mappedDirection;
  RealNum tanInflection;
};

/// The part of the raster that a sweep classifies, in processing order: its first processing row
/// and column in the raster, and its rows and columns. The lines are those of the whole raster,
/// numbered and followed from the window's first row and column (see tile_sweep.h).
struct SweepWindow {
  int32_t firstRow = 1;
  int32_t firstColumn = 1;
  int32_t rows = 0;
  int32_t columns = 0;
};

/// The window of the whole raster.
inline SweepWindow wholeRaster(const SweepSetting& setting) { return {1, 1, setting.rows, setting.columns}; }

/// The elevations a sweep takes: whole 16-bit elevations (the program's images, and rasters whose
/// values fit them), or RealNums (any other raster). A sweep runs on one kind from start to end;
/// both give a raster of whole 16-bit values the same classes, since every comparison and every
/// step of the distance test is the same RealNum arithmetic on the same values.
template <typename Elevation>
concept SweepElevation = std::same_as<Elevation, int16_t> || std::same_as<Elevation, RealNum>;

/// An elevation as the distance test takes it.
inline RealNum realElevation(int16_t elevation) { return realFromLongInt(elevation); }
inline RealNum realElevation(RealNum elevation) { return elevation; }

/// The obstacle that a cell without data leaves on its line: the lowest elevation of its kind.
/// Every cell with data is at least as high, so the next one on the line is Exposed without a
/// distance and becomes the line's obstacle: the line starts afresh, as it does at the raster's
/// edge. A true obstacle of that elevation shelters nothing either, so the two never differ.
template <SweepElevation Elevation>
constexpr Elevation lowestObstacle() {
  if constexpr (std::same_as<Elevation, int16_t>) {
    return INT16_MIN;
  } else {
    return RealNum{-MaxRealMagnitude};
  }
}

/// Where the cell of column i lies in a row of `columns` cells (elevations, classes or marks of
/// data), indexed from 1: at i, or at columns + 1 - i in a row that lies turned end for end, as
/// the image holds it where the columns go right to left.
template <bool Turned>
[[gnu::always_inline]] inline int32_t placeOf(int32_t i, int32_t columns) {
  return Turned ? columns + 1 - i : i;
}

/// The processing rows that the sweeps classify together: both on whole elevations, the
/// row-direction sweep on RealNums too.
inline constexpr int32_t LockStepRows = 16;

/// A block of LockStepRows processing rows, from its first, processing row `first`: their
/// elevations and class places indexed from 1, and which cells hold data: where `masked`, every
/// row's marks, else null rows (see blockOf).
template <SweepElevation Elevation>
struct RowBlock {
  int32_t first = 0;
  const Elevation* elevation[LockStepRows];
  uint8_t* classRow[LockStepRows];
  const uint8_t* withData[LockStepRows];
  bool masked = false;
};

/// The obstacle of one line: its column or row, its line offset there, and its elevation.
template <SweepElevation Elevation>
struct LineObstacle {
  int32_t index = 0;
  int32_t offset = 0;
  Elevation elevation{};
};

/// The obstacles of the lines, as the row functions reach them: line m at [m], from 1.
template <SweepElevation Elevation>
struct LineObstacles {
  int32_t* index;        // column or row of each line's obstacle
  Elevation* elevation;  // elevation of each line's obstacle
  // The line offset at each line's obstacle, lineOffset[index]: kept beside the index so that the
  // sweeps read it in order instead of looking it up for every cell.
  int32_t* offset;
};

/// The line arrays, sized for the raster when a sweep starts. Only one sweep runs on them; the
/// row-direction sweep numbers its lines by their offset, the column-direction sweep by their
/// column. Indexes and offsets are 32-bit: a raster may have any number of rows and columns that
/// fits them.
///
/// Both sweeps renumber their lines, every line's number growing by one (at each row, or where the
/// lines step right). The obstacles are not moved for it: they lie in a window of the arrays that
/// slides one entry towards their front instead (towards their end where the lines are held by
/// place in turned rows), and only when the window reaches the front (the end) are the entries
/// still in use moved back to the other end, once in as many renumberings as there are lines.
template <SweepElevation Elevation>
struct SweepLines {
  std::vector<int32_t> lineOffset;  // rounded line offset per column or row, indexed from 1
  // The line offset of the first column or row of the sweep's window in the raster's numbering,
  // less which lineOffset holds its offsets (0 for a sweep of the whole raster).
  int32_t firstOffset = 0;
  // The obstacles of the lines, in the sliding window (reached through obstacles()).
  std::vector<int32_t> obstacleIndex;
  std::vector<Elevation> obstacleElevation;
  std::vector<int32_t> obstacleOffset;
  // The cells of a row that the double comparison left to RealNum (column-direction sweep),
  // indexed by column from 1.
  std::vector<uint8_t> undecided;
  ShelterTable shelterTable;  // the drops of the row-direction sweep
  // A row of marks of data, every cell with data, for the rows without cells without data among
  // those of a block that has some: indexed by column from 1 (see blockOf).
  std::vector<uint8_t> everyCellWithData;

  SweepLines() = default;
  /// Lines with room obtained up front for rasters of up to `capacity` rows and columns, so that
  /// a sweep on such a raster obtains no memory when it starts.
  explicit SweepLines(int32_t capacity);

  /// Sizes the arrays for `offsets` line offsets and lines 1 to `lines`. No entry needs initial
  /// contents: none takes part in a classification before the sweep has written it.
  void resize(int32_t offsets, int32_t lines);

  /// The obstacles of the lines as they are numbered now.
  LineObstacles<Elevation> obstacles() {
    return {obstacleIndex.data() + first_, obstacleElevation.data() + first_, obstacleOffset.data() + first_};
  }

  /// Every line's number grows by one: line m becomes line m + 1. The obstacles of lines 1 to
  /// `kept` stay with their lines; the others are left to be overwritten.
  void renumberLines(int32_t kept);

  /// The same for lines that the arrays hold by their place in a row turned end for end, where
  /// line m of `lines` lies at lines + 1 - m: every place falls by one, the line at place 1
  /// leaves, and the lines at places 2 to `kept` + 1 stay with their lines, now at places 1 to
  /// `kept`. The window slides one entry towards the end of the arrays for it.
  void renumberTurnedLines(int32_t kept);

  /// As many renumberings as `times` at once, with the window kept clear of the front on the way,
  /// so that the numbering of each row between lies `times` - 1 to 0 entries above the last one's:
  /// line m of the n-th row before the last is line m + n of the last. Needs `times` up to the
  /// number of lines + 1.
  void renumberLinesBy(int32_t kept, int32_t times);

  /// The same for lines held by their place in a row turned end for end (see
  /// renumberTurnedLines): every place falls by `times`, and the places 1 to `kept` stay with their
  /// lines, now at places 1 - `times` to `kept` - `times`, with the window kept clear of the end of
  /// the arrays on the way. Needs `times` up to the number of lines + 1.
  void renumberTurnedLinesBy(int32_t kept, int32_t times);

 private:
  /// Moves `count` entries of the obstacles from entry `from` of the arrays to entry `to`.
  void moveEntries(int32_t from, int32_t to, int32_t count);

  int32_t lines_ = 0;
  int32_t first_ = 0;  // where line 0 lies in the arrays
};

/// Fills lineOffset[1..count] with Round((((n - 1) x slope) x along) / across), where slope is the
/// tangent of `angleDegrees`, for n from `first` to `first` + count - 1, each less the offset of
/// `first`: the offsets of a window of the raster's columns or rows, numbered from the window's
/// first.
template <SweepElevation Elevation>
void computeLineOffsets(SweepLines<Elevation>& lines, int32_t count, RealNum angleDegrees, RealNum along,
                        RealNum across, int32_t first = 1);

}  // namespace leemap
