#include "map/map_sweep.h"

#include <utility>
#include <variant>

#include "common/core_guard.h"
#include "common/georeferenced_grid.h"
#include "common/tool_messages.h"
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

/// A row of whole 16-bit elevations as the sweeps take it, its classes into `classes`.
SweepRow<int16_t> wholeRow(const ElevationRow& row, uint8_t* classes) {
  return {row.whole.data(), classes, row.everyCellWithData ? nullptr : row.withData.data()};
}

/// The sweep of one kind of elevations, its lines and, once it measures, its measures.
template <SweepElevation Elevation>
struct SweepOfKind {
  SweepLines<Elevation> lines;
  Sweep<Elevation> sweep;
  std::optional<ShelterMeasures<Elevation>> measures;
};

}  // namespace

std::optional<CellSize> groundCellSize(const RasterGeometry& geometry, std::string& problem) {
  return groundCellSize(GeoreferencedGrid{geometry.columns, geometry.rows, geometry.extent, geometry.geographic,
                                          geometry.horizontalUnit, geometry.elevationUnit},
                        problem);
}

/// The sweep of the raster's kind of elevations: whole 16-bit ones or RealNums.
struct MapSweep::States {
  std::variant<SweepOfKind<int16_t>, SweepOfKind<RealNum>> kind;
};

MapSweep::MapSweep() = default;
MapSweep::~MapSweep() = default;

std::unique_ptr<MapSweep> MapSweep::start(const RasterGeometry& geometry, RealNum wind, RealNum angle,
                                          std::string& problem) {
  std::optional<CellSize> cell = groundCellSize(geometry, problem);
  if (!cell) return nullptr;

  std::unique_ptr<MapSweep> sweep(new MapSweep());
  sweep->columns_ = geometry.columns;
  sweep->states_ = std::make_unique<States>();
  auto entries = static_cast<std::size_t>(geometry.columns) + 1;
  if (!geometry.wholeElevations) {
    sweep->real_.assign(LockStepRows * entries, RealNum{});
    sweep->withData_.assign(LockStepRows * entries, 1);
  }
  WindFrame& frame = sweep->frame_;
  bool started = guarded(
      [&] {
        frame = windFrameOf(wind, angle);
        // The choice of sweep as the program makes it.
        SweepSetting setting{geometry.rows, geometry.columns, *cell, frame.mappedDirection, frame.tanInflection};
        sweep->setting_ = setting;
        auto startOf = [&](auto& kind) { kind.sweep = startSweep(setting, kind.lines); };
        auto& kind = sweep->states_->kind;
        if (geometry.wholeElevations) {
          startOf(kind.emplace<SweepOfKind<int16_t>>());
        } else {
          startOf(kind.emplace<SweepOfKind<RealNum>>());
        }
      },
      problem);
  if (!started) return nullptr;
  return sweep;
}

std::optional<MapSweep::Holding> MapSweep::holding(const RasterGeometry& geometry, RealNum wind, RealNum angle,
                                                   std::string& problem) {
  std::optional<CellSize> cell = groundCellSize(geometry, problem);
  if (!cell) return std::nullopt;
  WindFrame frame;
  bool alongRows = false;
  if (!guarded([&] {
        frame = windFrameOf(wind, angle);
        alongRows = frame.mappedDirection < sweepThreshold(*cell);
      },
      problem)) {
    return std::nullopt;
  }
  // The arrays of the lines as SweepLines sizes them: a sliding window of twice the lines and
  // more for each obstacle's column or row, elevation and offset; a mark and a line offset for
  // each column (of each row for a sweep along the columns); the drop table of a sweep along the
  // rows, a step for each number of columns and three drops each at most; a row of marks of data.
  auto columns = static_cast<std::size_t>(geometry.columns), rows = static_cast<std::size_t>(geometry.rows);
  std::size_t window = 2 * (columns + 1) + 1;
  std::size_t elevation = geometry.wholeElevations ? sizeof(int16_t) : sizeof(RealNum);
  std::size_t bytes = window * (2 * sizeof(int32_t) + elevation) + (columns + 2) * sizeof(uint8_t) + (columns + 1);
  if (alongRows) {
    bytes += (columns + 2) * sizeof(int32_t) + columns * sizeof(ShelterSteps) +
             3 * columns * sizeof(std::optional<RealNum>);
  } else {
    bytes += (rows + 2) * sizeof(int32_t);
  }
  // The RealNums of a row and its cells with data, of elevations that are not whole 16-bit ones.
  if (!geometry.wholeElevations) bytes += (columns + 1) * (sizeof(RealNum) + sizeof(uint8_t));
  return Holding{bytes, frame.rowsTopDown};
}

void MapSweep::takeRowsAsStored(bool eastColumnFirst) {
  // Processing column 1 is the stored row's last cell.
  turnedRows_ = frame_.columnsLeftToRight == eastColumnFirst;
  if (turnedRows_) std::visit([](auto& kind) { takeTurnedRows(kind.sweep); }, states_->kind);
}

void MapSweep::measureAlongItsLines(const MeasureChoice& choice) {
  measuring_ = true;
  std::visit([&](auto& kind) { kind.measures.emplace(kind.sweep, setting_, choice); }, states_->kind);
}

const RealNum* MapSweep::realElevations(const ElevationRow& row, std::size_t kept, const uint8_t*& withData,
                                        Refusal& refusal) {
  const std::size_t slot = kept * (static_cast<std::size_t>(columns_) + 1);
  RealNum* real = real_.data() + slot;
  uint8_t* marks = withData_.data() + slot;
  // A value beyond the largest magnitude is refused, unless the mask says it has no data. The
  // loop reaches everything through pointers of its own and has no branch, so that the compiler
  // can take several cells at a step.
  const double* __restrict values = row.values.data();
  const uint8_t* __restrict rowMarks = row.withData.data();
  RealNum* __restrict into = real;
  uint8_t* __restrict intoMarks = marks;
  int withoutData = !row.everyCellWithData;
  int outOfRange = 0;
  for (int32_t c = 1, columns = columns_; c <= columns; ++c) {
    double value = values[c];
    int hasData = (rowMarks[c] != 0) & (value == value);  // a NaN has no data
    RealResult rounded = tryRealFromDouble(hasData ? value : 0);
    into[c] = rounded.value;
    intoMarks[c] = static_cast<uint8_t>(hasData);
    withoutData |= !hasData;
    outOfRange |= rounded.code != 0;
  }
  bool anyWithoutData = withoutData != 0;
  bool inRange = outOfRange == 0;
  if (!inRange) {
    for (int32_t i = 1; i <= columns_; ++i) {
      auto at = static_cast<std::size_t>(turnedRows_ ? columns_ + 1 - i : i);
      if (!marks[at] || tryRealFromDouble(row.values[at]).code == 0) continue;
      refusal = {"its elevation " + messageNumber(row.values[at]) +
                     " is beyond the model's numbers, whose magnitudes reach " + messageNumber(MaxRealMagnitude),
                 static_cast<int>(at) - 1};
      return nullptr;
    }
  }
  withData = anyWithoutData ? marks : nullptr;
  return real;
}

int MapSweep::classifyRows(int firstK, int lastK, const ElevationRow* const* rows, uint8_t* const* classes,
                           Refusal& refusal) {
  int classified = firstK - 1;
  auto upTo = [&](int32_t k) {
    classified = k;
    return true;
  };
  bool swept = guarded(
      [&] {
        if (auto* whole = std::get_if<SweepOfKind<int16_t>>(&states_->kind)) {
          auto rowAt = [&](int32_t k) { return wholeRow(*rows[k - firstK], classes[k - firstK]); };
          classifySweepRows(whole->sweep, firstK, lastK, rowAt, upTo);
        } else {
          // Where the sweep measures, the chunk's rows of RealNums are kept for the measures.
          if (measuring_) {
            auto rows = static_cast<std::size_t>(lastK - firstK + 1), entries = static_cast<std::size_t>(columns_) + 1;
            if (real_.size() < rows * entries) real_.resize(rows * entries), withData_.resize(rows * entries);
            if (realRows_.size() < rows) realRows_.resize(rows);
          }
          auto rowAt = [&](int32_t k) {
            auto kept = static_cast<std::size_t>(measuring_ ? k - firstK : k % LockStepRows);
            SweepRow<RealNum> row{nullptr, classes[k - firstK], nullptr};
            row.elevation = realElevations(*rows[k - firstK], kept, row.withData, refusal);
            if (measuring_) realRows_[kept] = row;
            return row;
          };
          classifySweepRows(std::get<SweepOfKind<RealNum>>(states_->kind).sweep, firstK, lastK, rowAt, upTo);
        }
      },
      refusal.problem);
  // A row that ends the core's run is the one after the last classified, alone: no block fails.
  if (!swept) refusal.column = -1;
  return classified;
}

bool MapSweep::measureRows(int firstK, int lastK, const ElevationRow* const* rows, uint8_t* const* classes,
                           const MeasureRow* measures, const LineRange& lines, std::string& problem) {
  return guarded(
      [&] {
        for (int32_t k = firstK; k <= lastK; ++k) {
          if (auto* whole = std::get_if<SweepOfKind<int16_t>>(&states_->kind)) {
            whole->measures->measureRow(k, wholeRow(*rows[k - firstK], classes[k - firstK]), measures[k - firstK],
                                        lines);
          } else {
            std::get<SweepOfKind<RealNum>>(states_->kind)
                .measures->measureRow(k, realRows_[static_cast<std::size_t>(k - firstK)], measures[k - firstK], lines);
          }
        }
      },
      problem);
}

int32_t MapSweep::measuredLines() const {
  return std::visit([](const auto& kind) { return kind.measures->lineCount(); }, states_->kind);
}

}  // namespace leemap::tools
