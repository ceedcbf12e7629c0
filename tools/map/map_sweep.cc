#include "map/map_sweep.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "common/core_guard.h"
#include "common/idrisi_text.h"
#include "exposure/cell_geometry.h"
#include "exposure/sweep.h"
#include "exposure/sweep_lines.h"
#include "idrisi/raster_checks.h"
#include "numeric/number_forms.h"
#include "raster/raster_grid.h"

namespace leemap::tools {
namespace {

/// Runs a call into the core; false and the reason when the core ends the run inside it.
template <typename Call>
bool guarded(Call&& call, std::string& problem) {
  if (guardedCoreCall(std::forward<Call>(call), problem)) return true;
  problem = "the model's " + problem + ", as cells of this size make it";
  return false;
}

RealNum metresPer(LinearUnit unit) {
  switch (unit) {
    case LinearUnit::Foot:
      return parseRealNum("0.3048").value;
    case LinearUnit::UsSurveyFoot:
      return RealNum{1200} / RealNum{3937};
    case LinearUnit::Metre:
      break;
  }
  return RealNum{1};
}

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

std::optional<CellSize> groundCellSize(const RasterGeometry& geometry, std::string& problem) {
  // The documentation that leemap-import writes of this raster, as far as the cell size needs it.
  RasterDoc doc;
  doc.columns = geometry.columns;
  doc.rows = geometry.rows;
  const GridExtent& extent = geometry.extent;
  for (auto [field, edge] : {std::pair{&doc.minX, extent.minX}, std::pair{&doc.maxX, extent.maxX},
                             std::pair{&doc.minY, extent.minY}, std::pair{&doc.maxY, extent.maxY}}) {
    std::string text = sevenDecimals(edge);
    RealConversion read = parseRealNum(text);
    if (read.failPosition != 0) {
      problem = "its extent " + text + " is beyond the model's numbers";
      return std::nullopt;
    }
    *field = read.value;
  }

  CellSize cell;
  std::string refused;
  bool computed = guarded(
      [&] {
        cell.cellWidth = (doc.maxX - doc.minX) / realFromLongInt(doc.columns);
        cell.cellHeight = (doc.maxY - doc.minY) / realFromLongInt(doc.rows);
        LinearUnit unit = geometry.horizontalUnit;
        if (geometry.geographic) {
          // Degrees become metres or feet on the ground as the program makes them; US survey
          // feet are reached from metres.
          doc.refSystem = "lat/long";
          doc.refUnits = "deg";
          unit = geometry.elevationUnit == LinearUnit::Foot ? LinearUnit::Foot : LinearUnit::Metre;
          doc.valueUnits = unit == LinearUnit::Foot ? "ft" : "m";
          UnitTexts units;
          checkUnits(doc, units);
          Refusal negative = checkCellSize(doc, cell, units);
          if (!negative.empty()) {
            refused = "its cells come out of negative size at its mid-latitude";
            return;
          }
          cell = leemap::groundCellSize(doc, units, cell);
        }
        if (unit != geometry.elevationUnit) {
          // Into the unit of the elevations, which stay exactly as they are.
          RealNum from = metresPer(unit), to = metresPer(geometry.elevationUnit);
          cell.cellWidth = (cell.cellWidth * from) / to;
          cell.cellHeight = (cell.cellHeight * from) / to;
        }
      },
      problem);
  if (!computed) return std::nullopt;
  if (!refused.empty()) {
    problem = refused;
    return std::nullopt;
  }
  if (!(cell.cellWidth > RealNum{}) || !(cell.cellHeight > RealNum{})) {
    problem = "its cells are " + number(cell.cellWidth.value) + " by " + number(cell.cellHeight.value) +
              " on the ground from the 7 decimals of its extent; cells of no size have no shelter";
    return std::nullopt;
  }
  return cell;
}

struct MapSweep::States {
  Sweep sweep;
};

MapSweep::MapSweep() = default;
MapSweep::~MapSweep() = default;

std::unique_ptr<MapSweep> MapSweep::start(const RasterGeometry& geometry, RealNum wind, RealNum angle,
                                          std::string& problem) {
  if (geometry.columns > MaxCells || geometry.rows > MaxCells) {
    problem = "it has " + std::to_string(geometry.columns) + " columns and " + std::to_string(geometry.rows) +
              " rows; leemap-map takes at most " + std::to_string(MaxCells) + " of each";
    return nullptr;
  }
  std::optional<CellSize> cell = groundCellSize(geometry, problem);
  if (!cell) return nullptr;

  std::unique_ptr<MapSweep> sweep(new MapSweep());
  sweep->columns_ = geometry.columns;
  sweep->lines_ = std::make_unique<SweepLines>();
  sweep->states_ = std::make_unique<States>();
  sweep->elevation_.assign(static_cast<std::size_t>(geometry.columns) + 1, 0);
  sweep->classes_.assign(static_cast<std::size_t>(geometry.columns) + 1, 0);
  WindFrame& frame = sweep->frame_;
  bool started = guarded(
      [&] {
        frame = windFrameOf(wind, angle);
        // The choice of sweep as the program makes it.
        SweepSetting setting{geometry.rows, geometry.columns, *cell, frame.mappedDirection, frame.tanInflection};
        sweep->states_->sweep = startSweep(setting, *sweep->lines_);
      },
      problem);
  if (!started) return nullptr;
  return sweep;
}

const uint8_t* MapSweep::classifyRow(int32_t k, const double* elevations, std::string& problem, int& position) {
  position = -1;
  // Whole 16-bit elevations are taken as they are; the first cell that is none is named after.
  // The test is exact: a value within the range (NaN never is) converts to an integer by
  // truncation, which equals the value exactly when it is whole.
  bool taken = true;
  for (int32_t i = 0; i < columns_; ++i) {
    double value = elevations[i];
    bool inRange = value >= -32768.0 && value <= 32767.0;  // false for NaN
    int32_t whole = inRange ? static_cast<int32_t>(value) : 0;
    taken &= inRange & (whole == value);
    elevation_[static_cast<std::size_t>(i) + 1] = static_cast<int16_t>(whole);
  }
  if (!taken) {
    for (position = 0; position < columns_; ++position) {
      double value = elevations[position];
      if (std::isnan(value)) {
        problem = "it has cells without data; leemap-map takes rasters whose every cell holds an elevation";
        return nullptr;
      }
      if (value != std::floor(value)) {
        problem = "its elevation " + number(value) + " is not a whole number; leemap-map takes whole elevations";
        return nullptr;
      }
      if (value < -32768 || value > 32767) {
        problem = "its elevation " + number(value) + " is beyond -32768 to 32767, the elevations leemap-map takes";
        return nullptr;
      }
    }
  }
  bool classified = guarded(
      [&] {
        classifySweepRow(states_->sweep, k, elevation_.data(), classes_.data());
      },
      problem);
  return classified ? classes_.data() + 1 : nullptr;
}

}  // namespace leemap::tools
