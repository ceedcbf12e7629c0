#include "map/map_sweep.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "common/core_guard.h"
#include "common/idrisi_text.h"
#include "exposure/cell_geometry.h"
#include "exposure/sweep.h"
#include "exposure/sweep_lines.h"
#include "numeric/number_forms.h"

namespace leemap::tools {
namespace {

/// Runs a call into the core; false and the reason when the core ends the run inside it.
template <typename Call>
bool guarded(Call&& call, std::string& problem) {
  if (guardedCoreCall(std::forward<Call>(call), problem)) return true;
  problem = "the model's " + problem + ", as cells of this size make it";
  return false;
}

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

std::optional<CellSize> groundCellSize(const RasterGeometry& geometry, std::string& problem) {
  // The grid as the documentation that leemap-import writes of this raster describes it: its
  // extent in 7 decimals, read as the program reads them.
  ModelGrid grid;
  grid.rows = geometry.rows;
  grid.columns = geometry.columns;
  grid.geographic = geometry.geographic;
  grid.elevationUnit = geometry.elevationUnit;
  if (!geometry.geographic) grid.coordinateUnit = geometry.horizontalUnit;
  RealNum minX, maxX;
  const GridExtent& extent = geometry.extent;
  for (auto [field, edge] : {std::pair{&minX, extent.minX}, std::pair{&maxX, extent.maxX},
                             std::pair{&grid.minY, extent.minY}, std::pair{&grid.maxY, extent.maxY}}) {
    std::string text = sevenDecimals(edge);
    RealConversion read = parseRealNum(text);
    if (read.failPosition != 0) {
      problem = "its extent " + text + " is beyond the model's numbers";
      return std::nullopt;
    }
    *field = read.value;
  }

  CellSize cell;
  bool negative = false;
  bool computed = guarded(
      [&] {
        grid.cellSize = {(maxX - minX) / realFromLongInt(grid.columns),
                         (grid.maxY - grid.minY) / realFromLongInt(grid.rows)};
        negative = hasNegativeCellSize(grid);
        if (!negative) cell = leemap::groundCellSize(grid);
      },
      problem);
  if (!computed) return std::nullopt;
  if (negative) {
    problem = "its cells come out of negative size at its mid-latitude";
    return std::nullopt;
  }
  if (!(cell.cellWidth > RealNum{}) || !(cell.cellHeight > RealNum{})) {
    problem = "its cells are " + number(cell.cellWidth.value) + " by " + number(cell.cellHeight.value) +
              " on the ground from the 7 decimals of its extent; cells of no size have no shelter";
    return std::nullopt;
  }
  return cell;
}

/// The sweep of one kind of elevations and its lines; the other kind stays empty.
struct MapSweep::States {
  SweepLines<int16_t> wholeLines;
  Sweep<int16_t> whole;
  SweepLines<RealNum> realLines;
  Sweep<RealNum> real;
};

MapSweep::MapSweep() = default;
MapSweep::~MapSweep() = default;

std::unique_ptr<MapSweep> MapSweep::start(const RasterGeometry& geometry, RealNum wind, RealNum angle,
                                          std::string& problem) {
  std::optional<CellSize> cell = groundCellSize(geometry, problem);
  if (!cell) return nullptr;

  std::unique_ptr<MapSweep> sweep(new MapSweep());
  sweep->columns_ = geometry.columns;
  sweep->wholeElevations_ = geometry.wholeElevations;
  sweep->states_ = std::make_unique<States>();
  auto entries = static_cast<std::size_t>(geometry.columns) + 1;
  if (geometry.wholeElevations) {
    sweep->row_.whole.assign(entries, 0);
  } else {
    sweep->row_.values.assign(entries, 0);
    sweep->real_.assign(entries, RealNum{});
  }
  sweep->row_.withData.assign(entries, 1);
  sweep->classes_.assign(entries, 0);
  WindFrame& frame = sweep->frame_;
  bool started = guarded(
      [&] {
        frame = windFrameOf(wind, angle);
        // The choice of sweep as the program makes it.
        SweepSetting setting{geometry.rows, geometry.columns, *cell, frame.mappedDirection, frame.tanInflection};
        States& states = *sweep->states_;
        if (geometry.wholeElevations) {
          states.whole = startSweep(setting, states.wholeLines);
        } else {
          states.real = startSweep(setting, states.realLines);
        }
      },
      problem);
  if (!started) return nullptr;
  return sweep;
}

const uint8_t* MapSweep::classifyRow(int32_t k, const ElevationRow& row, std::string& problem, int& position) {
  position = -1;
  const uint8_t* withData = row.everyCellWithData ? nullptr : row.withData.data();
  const RealNum* real = nullptr;
  if (!wholeElevations_) {
    // Every value is the nearest RealNum, a NaN a cell without data; one beyond the largest
    // magnitude is refused, unless the mask says it has no data.
    bool anyWithoutData = !row.everyCellWithData;
    bool inRange = true;
    for (int32_t c = 1; c <= columns_; ++c) {
      auto at = static_cast<std::size_t>(c);
      double value = row.values[at];
      bool hasData = row.withData[at] != 0 && !std::isnan(value);
      RealResult rounded = tryRealFromDouble(hasData ? value : 0);
      real_[at] = rounded.value;
      row_.withData[at] = hasData;
      anyWithoutData |= !hasData;
      inRange &= rounded.code == 0;
    }
    if (!inRange) {
      for (position = 0; position < columns_; ++position) {
        auto at = static_cast<std::size_t>(position) + 1;
        if (row_.withData[at] && tryRealFromDouble(row.values[at]).code != 0) break;
      }
      problem = "its elevation " + number(row.values[static_cast<std::size_t>(position) + 1]) +
                " is beyond the model's numbers, whose magnitudes reach " + number(MaxRealMagnitude);
      return nullptr;
    }
    withData = anyWithoutData ? row_.withData.data() : nullptr;
    real = real_.data();
  }
  bool classified = guarded(
      [&] {
        if (wholeElevations_) {
          classifySweepRow(states_->whole, k, row.whole.data(), classes_.data(), withData);
        } else {
          classifySweepRow(states_->real, k, real, classes_.data(), withData);
        }
      },
      problem);
  return classified ? classes_.data() + 1 : nullptr;
}

int32_t MapSweep::rowsInLockStep() const { return wholeElevations_ ? leemap::rowsInLockStep(states_->whole) : 1; }

const uint8_t* const* MapSweep::classifyBlock(int32_t k, const ElevationRow* const* rows) {
  auto entries = static_cast<std::size_t>(columns_) + 1;
  if (blockClasses_.empty()) {
    blockClasses_.assign(entries * LockStepRows, 0);
    blockRows_.assign(LockStepRows, nullptr);
    everyCellWithData_.assign(entries, 1);
  }
  RowBlock block;
  block.first = k;
  for (int32_t n = 0; n < LockStepRows; ++n) {
    const ElevationRow& row = *rows[n];
    uint8_t* classes = blockClasses_.data() + entries * static_cast<std::size_t>(n);
    block.elevation[n] = row.whole.data();
    block.classRow[n] = classes;
    block.withData[n] = row.everyCellWithData ? everyCellWithData_.data() : row.withData.data();
    block.masked |= !row.everyCellWithData;
    blockRows_[static_cast<std::size_t>(n)] = classes + 1;
  }
  // No cell of a block meets a step of the arithmetic that fails (see inLockStep in the sweep states).
  classifySweepBlock(states_->whole, block);
  return blockRows_.data();
}

const uint8_t* MapSweep::classifyRow(int32_t k, const double* elevations, std::string& problem, int& position) {
  // The row as its source would have read it.
  bool every = true;
  for (int32_t c = 0; c < columns_; ++c) {
    auto at = static_cast<std::size_t>(c) + 1;
    double value = elevations[c];
    bool hasData = !std::isnan(value);
    every &= hasData;
    row_.withData[at] = hasData;
    if (!wholeElevations_) {
      row_.values[at] = value;
      continue;
    }
    // A raster of whole 16-bit elevations gives nothing else. The test is exact: a value within
    // the range converts to an integer by truncation, which equals the value exactly when it is
    // whole.
    bool inRange = value >= -32768.0 && value <= 32767.0;  // false for NaN
    auto whole = static_cast<int16_t>(inRange ? static_cast<int32_t>(value) : 0);
    if (hasData && (!inRange || whole != value)) {
      position = c;
      problem = "its elevation " + number(value) + " is not a whole 16-bit elevation as its type promises";
      return nullptr;
    }
    row_.whole[at] = whole;
  }
  row_.everyCellWithData = every;
  return classifyRow(k, row_, problem, position);
}

}  // namespace leemap::tools
