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
  WindFrame& frame = sweep->frame_;
  bool started = guardedModelCall(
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
  if (!guardedModelCall([&] {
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
  // A row of the values and marks of data of elevations that are not whole 16-bit ones, as read
  // before the pass takes them as RealNums.
  if (!geometry.wholeElevations) bytes += (columns + 1) * (sizeof(double) + sizeof(uint8_t));
  return Holding{bytes, frame.rowsTopDown};
}

void MapSweep::takeRowsAsStored(bool eastColumnFirst) {
  // Processing column 1 is the stored row's last cell.
  turnedRows_ = frame_.columnsLeftToRight == eastColumnFirst;
  if (turnedRows_) std::visit([](auto& kind) { takeTurnedRows(kind.sweep); }, states_->kind);
}

void MapSweep::measureAlongItsLines(const MeasureChoice& choice, int rowsAtOnce) {
  std::visit([&](auto& kind) { kind.measures.emplace(kind.sweep, setting_, choice, rowsAtOnce); }, states_->kind);
}

void MapSweep::takeRealElevations(const ElevationRow& read, ElevationRow& taken) {
  const std::size_t entries = read.values.size();
  taken.real.resize(entries);
  taken.withData.resize(entries);
  // The loop reaches everything through pointers of its own and has no branch, so that the
  // compiler can take several cells at a step.
  const double* __restrict values = read.values.data();
  const uint8_t* __restrict marks = read.withData.data();
  RealNum* __restrict real = taken.real.data();
  uint8_t* __restrict withData = taken.withData.data();
  int withoutData = 0;
  int outOfRange = 0;
  for (std::size_t c = 1; c < entries; ++c) {
    double value = values[c];
    int hasData = (marks[c] != 0) & (value == value);  // a NaN has no data
    RealResult rounded = tryRealFromDouble(hasData ? value : 0);
    real[c] = rounded.value;
    withData[c] = static_cast<uint8_t>(hasData);
    withoutData |= !hasData;
    outOfRange |= rounded.code != 0;
  }
  taken.everyCellWithData = withoutData == 0;
  taken.firstBeyond = taken.lastBeyond = {};
  for (std::size_t c = 1; outOfRange != 0 && c < entries; ++c) {
    if (withData[c] == 0 || tryRealFromDouble(values[c]).code == 0) continue;
    ElevationRow::Beyond beyond{static_cast<int>(c), values[c]};
    if (taken.firstBeyond.column == 0) taken.firstBeyond = beyond;
    taken.lastBeyond = beyond;
  }
}

const RealNum* MapSweep::realElevations(const ElevationRow& row, const uint8_t*& withData, Refusal& refusal) const {
  if (row.firstBeyond.column != 0) {
    // The first in processing order: the last stored where the rows are turned end for end.
    const ElevationRow::Beyond& first = turnedRows_ ? row.lastBeyond : row.firstBeyond;
    refusal = {"its elevation " + messageNumber(first.value) +
                   " is beyond the model's numbers, whose magnitudes reach " + messageNumber(MaxRealMagnitude),
               first.column - 1};
    return nullptr;
  }
  withData = row.everyCellWithData ? nullptr : row.withData.data();
  return row.real.data();
}

int MapSweep::classifyRows(int firstK, int lastK, const ElevationRow* const* rows, uint8_t* const* classes,
                           Refusal& refusal) {
  int classified = firstK - 1;
  auto upTo = [&](int32_t k) {
    classified = k;
    return true;
  };
  bool swept = guardedModelCall(
      [&] {
        if (auto* whole = std::get_if<SweepOfKind<int16_t>>(&states_->kind)) {
          auto rowAt = [&](int32_t k) { return wholeRow(*rows[k - firstK], classes[k - firstK]); };
          classifySweepRows(whole->sweep, firstK, lastK, rowAt, upTo);
        } else {
          auto rowAt = [&](int32_t k) {
            SweepRow<RealNum> row{nullptr, classes[k - firstK], nullptr};
            row.elevation = realElevations(*rows[k - firstK], row.withData, refusal);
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
  return guardedModelCall(
      [&] {
        auto outAt = [&](int32_t k) -> const MeasureRow& { return measures[k - firstK]; };
        if (auto* whole = std::get_if<SweepOfKind<int16_t>>(&states_->kind)) {
          auto rowAt = [&](int32_t k) { return wholeRow(*rows[k - firstK], classes[k - firstK]); };
          whole->measures->measureRows(firstK, lastK, lines, rowAt, outAt);
        } else {
          // The row as the sweep took it: its RealNums, classified already.
          auto rowAt = [&](int32_t k) {
            const ElevationRow& row = *rows[k - firstK];
            return SweepRow<RealNum>{row.real.data(), classes[k - firstK],
                                     row.everyCellWithData ? nullptr : row.withData.data()};
          };
          std::get<SweepOfKind<RealNum>>(states_->kind).measures->measureRows(firstK, lastK, lines, rowAt, outAt);
        }
      },
      problem);
}

int32_t MapSweep::measuredSlots() const {
  return std::visit([](const auto& kind) { return kind.measures->slots(); }, states_->kind);
}

}  // namespace leemap::tools
