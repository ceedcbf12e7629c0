#include "array_sweeps.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "common/core_guard.h"
#include "common/georeferenced_grid.h"
#include "common/share_band.h"
#include "common/linear_units.h"
#include "exposure/shelter_measures.h"
#include "exposure/sweep.h"
#include "exposure/tile_sweep.h"
#include "exposure/wind_frame.h"
#include "numeric/number_forms.h"
#include "exposure/sweep_lines.h"
#include "raster/raster_grid.h"

namespace leemap::python {
namespace {

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

/// A number of degrees from 0 to `maximum` in the real form, as leemap-map reads --wind and --angle.
RealNum degreesOf(const std::string& text, RealNum maximum, const char* what) {
  RealConversion number = parseRealNum(text);
  if (text.empty() || number.failPosition != 0) throw ArgumentError(std::string(what) + " " + text + ": not a number");
  if (number.value < RealNum{} || number.value > maximum) {
    throw ArgumentError(std::string(what) + " " + text + ": out of range, 0 to " +
                        std::to_string(static_cast<int>(maximum.value)) + " degrees");
  }
  return number.value;
}

RealNum realOf(double value, const char* what) {
  RealResult real = tryRealFromDouble(value);
  if (real.code != 0 || real.value.value != value) {
    throw ArgumentError(std::string(what) + " " + number(value) + " is no number of the model");
  }
  return real.value;
}

/// One wind over a raster of the array: the sweep's setting and processing order.
struct WindSweep {
  WindFrame frame;
  SweepSetting setting;
  bool forwardRows = true;     // processing row 1 is the array's row 0
  bool forwardColumns = true;  // processing column 1 is the array's column 0
};

WindSweep windSweepOf(const ArraySetting& setting, const std::string& wind, int64_t rows, int64_t columns) {
  if (rows < 1 || columns < 1) throw ArgumentError("elevations of no cells");
  if (rows > INT32_MAX || columns > INT32_MAX) {
    throw ArgumentError("elevations of " + std::to_string(rows) + " x " + std::to_string(columns) +
                        " cells: the model takes up to 2147483647 rows and columns");
  }
  WindSweep sweep;
  RealNum direction = degreesOf(wind, MaxWindDirection, "wind");
  RealNum angle = degreesOf(setting.angle, MaxInflectionAngle, "angle");
  CellSize cell{realOf(setting.cellWidth, "the cell width"), realOf(setting.cellHeight, "the cell height")};
  if (!(cell.cellWidth > RealNum{}) || !(cell.cellHeight > RealNum{})) {
    throw ArgumentError("cells of " + number(setting.cellWidth) + " by " + number(setting.cellHeight) +
                        ": cells of no size have no shelter");
  }
  sweep.frame = windFrameOf(direction, angle);
  sweep.setting = {static_cast<int32_t>(rows), static_cast<int32_t>(columns), cell, sweep.frame.mappedDirection,
                   sweep.frame.tanInflection};
  // The top of the map is north: processing row 1 is the north row where the rows go top down.
  sweep.forwardRows = sweep.frame.rowsTopDown != setting.southRowFirst;
  sweep.forwardColumns = sweep.frame.columnsLeftToRight != setting.eastColumnFirst;
  return sweep;
}

/// The failure of the model's arithmetic inside a sweep, in the words of leemap-map.
void arithmeticFailed(const tools::CoreRunEnd& end, SweepFailure& failure) {
  failure = {SweepFailure::Kind::Value,
             "the model's " + tools::coreFailureText(end.failure) + ", as cells of this size make it"};
}

/// The window of `rows` x `columns` cells at `place` in the raster, in the wind's processing order.
SweepWindow processingWindowOf(const WindSweep& wind, const TilePlace& place, int64_t rows, int64_t columns) {
  const int64_t firstRow = wind.forwardRows ? place.firstRow + 1 : place.rasterRows - (place.firstRow + rows) + 1;
  const int64_t firstColumn =
      wind.forwardColumns ? place.firstColumn + 1 : place.rasterColumns - (place.firstColumn + columns) + 1;
  return {static_cast<int32_t>(firstRow), static_cast<int32_t>(firstColumn), static_cast<int32_t>(rows),
          static_cast<int32_t>(columns)};
}

/// Whether a wind's shelter angles of whole 16-bit elevations go along straight lines over the
/// window of `rows` x `columns` at `place` (see exposure/shelter_angle.h), as the core's search
/// finds it; a reach of 0 holds no ring, the lines' steps alone tell.
bool straightOver(const WindSweep& wind, const TilePlace& place, int64_t rows, int64_t columns) {
  SweepLines<int16_t> lines;
  Sweep<int16_t> sweep = startSweep(wind.setting, lines, processingWindowOf(wind, place, rows, columns));
  SweepSetting setting = wind.setting;
  setting.rows = static_cast<int32_t>(rows);
  setting.columns = static_cast<int32_t>(columns);
  return ShelterAngle<int16_t>(measureLinesOf(sweep, setting), AngleReach{0.0}).straightLines();
}

/// The refusal of an elevation beyond the model's numbers: the first of row `row` in processing
/// order.
void elevationBeyond(const ElevationArray& array, int64_t row, const WindSweep& sweep, const TilePlace& place,
                     SweepFailure& failure) {
  for (int64_t n = 0; n < array.columns; ++n) {
    int64_t column = sweep.forwardColumns ? n : array.columns - 1 - n;
    double value = elevationAt(array, row, column);
    if (std::isnan(value) || tryRealFromDouble(value).code == 0) continue;
    failure = {SweepFailure::Kind::Value, "the elevation " + number(value) + " at row " +
                                              std::to_string(row + place.firstRow) + ", column " +
                                              std::to_string(column + place.firstColumn) +
                                              " is beyond the model's numbers, whose magnitudes reach " +
                                              number(MaxRealMagnitude)};
    return;
  }
  failure = {SweepFailure::Kind::Value,
             "an elevation of row " + std::to_string(row + place.firstRow) + " is beyond the model's numbers"};
}

/// Rows taken from the array into buffers indexed from 1, a block's worth of them, so that every
/// row of a block stays in place until the block is classified.
template <SweepElevation Elevation>
struct RowBuffers {
  std::vector<Elevation> elevation[LockStepRows];
  std::vector<uint8_t> withData[LockStepRows];

  explicit RowBuffers(int64_t cells) {
    for (int32_t n = 0; n < LockStepRows; ++n) {
      elevation[n].assign(static_cast<size_t>(cells) + 1, Elevation{});
      withData[n].assign(static_cast<size_t>(cells) + 1, 1);
    }
  }

  /// Takes the cells into the buffers of processing row k from place `at`; false where an
  /// elevation is beyond the model's numbers. `every` tells whether every cell holds data.
  bool take(const ElevationArray& array, const RowCells& cells, int32_t k, int32_t at, bool& every) {
    const auto slot = static_cast<size_t>(k % LockStepRows);
    if constexpr (std::same_as<Elevation, int16_t>) {
      every = takeWholeElevations(array, cells, elevation[slot].data() + at, withData[slot].data() + at);
      return true;
    } else {
      int32_t beyond = -1;
      every = takeRealElevations(array, cells, elevation[slot].data() + at, withData[slot].data() + at, beyond);
      return beyond < 0;
    }
  }
};

/// One wind over the whole array, its classes into `plane` as the array lies.
template <SweepElevation Elevation>
void sweepArray(const ElevationArray& array, const WindSweep& wind, uint8_t* plane, SweepFailure& failure) {
  SweepLines<Elevation> lines;
  Sweep<Elevation> sweep = startSweep(wind.setting, lines);
  // The rows are taken as they lie, turned end for end where processing column 1 is their last.
  if (!wind.forwardColumns) takeTurnedRows(sweep);
  RowBuffers<Elevation> buffers(array.columns);
  const int64_t rows = array.rows;
  auto storedRow = [&](int32_t k) { return wind.forwardRows ? int64_t{k} - 1 : rows - k; };
  auto rowAt = [&](int32_t k) {
    const int64_t row = storedRow(k);
    bool every = true;
    const auto slot = static_cast<size_t>(k % LockStepRows);
    // The row's classes in place, from [1]: the plane has room for one byte before its first.
    uint8_t* classes = plane + row * array.columns - 1;
    if constexpr (std::same_as<Elevation, int16_t>) {
      // Whole elevations as they lie in the array, without a copy.
      if (const int16_t* inPlace = wholeElevationsInPlace(array, row)) return SweepRow<int16_t>{inPlace, classes};
    }
    if (!buffers.take(array, {row, 0, 1, static_cast<int32_t>(array.columns)}, k, 1, every)) {
      elevationBeyond(array, row, wind, TilePlace{}, failure);
      return SweepRow<Elevation>{nullptr, classes, nullptr};
    }
    return SweepRow<Elevation>{buffers.elevation[slot].data(), classes,
                               every ? nullptr : buffers.withData[slot].data()};
  };
  classifySweepRows(sweep, 1, wind.setting.rows, rowAt, [](int32_t) { return true; });
}

/// Where one wind's measures go: a plane of each measure chosen (null for the others), each
/// with room for one float before its first, as the array lies.
struct MeasurePlanes {
  float* depth = nullptr;
  float* distance = nullptr;
  float* angle = nullptr;
};

/// One wind's measures along the raster's own lines over the array, the raster or a window of it
/// at `place`, from the rows as they lie and, for depth and distance, the wind's classes. Parts
/// of its lines are measured side by side, each on a thread, each walking every row in order. In
/// a window the shelter angle within a reach takes only the cells upwind within the reach, so
/// that it is the raster's wherever they all lie in the window.
template <SweepElevation Elevation>
class WindMeasures {
 public:
  WindMeasures(const ElevationArray& array, const WindSweep& wind, const TilePlace& place,
               const MeasureChoice& choice)
      : array_(array), wind_(wind), place_(place) {
    const SweepWindow window = processingWindowOf(wind, place, array.rows, array.columns);
    sweep_ = startSweep(wind.setting, lines_, window);
    if (!wind.forwardColumns) takeTurnedRows(sweep_);
    SweepSetting setting = wind.setting;
    setting.rows = window.rows;
    setting.columns = window.columns;
    shelter_.emplace(sweep_, setting, choice);
  }
  WindMeasures(const WindMeasures&) = delete;
  WindMeasures& operator=(const WindMeasures&) = delete;

  int32_t lines() const { return shelter_->slots(); }

  /// Measures the lines of `range` in every row into `planes`, the classes taken from `classes`
  /// (a plane as the array lies) or, where `marks`, 1 written there for each cell with data and 0
  /// for each without.
  void measure(const LineRange& range, const MeasurePlanes& planes, uint8_t* classes, bool marks,
               SweepFailure& failure) {
    const int64_t rows = array_.rows, columns = array_.columns;
    RowBuffers<Elevation> buffers(columns);
    for (int32_t k = 1; k <= rows; ++k) {
      const int64_t row = wind_.forwardRows ? int64_t{k} - 1 : rows - k;
      // The row's classes and measures in place, from [1].
      const int64_t at = row * columns - 1;
      SweepRow<Elevation> taken{nullptr, marks ? nullptr : classes + at, nullptr};
      if constexpr (std::same_as<Elevation, int16_t>) taken.elevation = wholeElevationsInPlace(array_, row);
      if (taken.elevation == nullptr) {
        bool every = true;
        if (!buffers.take(array_, {row, 0, 1, static_cast<int32_t>(columns)}, k, 1, every)) {
          elevationBeyond(array_, row, wind_, place_, failure);
          return;
        }
        const auto slot = static_cast<size_t>(k % LockStepRows);
        taken.elevation = buffers.elevation[slot].data();
        taken.withData = every ? nullptr : buffers.withData[slot].data();
      }
      auto into = [&](float* plane) { return plane != nullptr ? plane + at : nullptr; };
      shelter_->measureRow(k, taken, MeasureRow{into(planes.depth), into(planes.distance), into(planes.angle)},
                           range);
      if (marks) {
        uint8_t* rowMarks = classes + row * columns;
        for (int64_t c = 0; c < columns; ++c) rowMarks[c] = taken.withData == nullptr ? 1 : taken.withData[c + 1];
      }
    }
  }

 private:
  const ElevationArray& array_;
  WindSweep wind_;
  TilePlace place_;
  SweepLines<Elevation> lines_;
  Sweep<Elevation> sweep_;
  std::optional<ShelterMeasures<Elevation>> shelter_;
};

/// The threads of a run: `threads`, or one a core where it is 0.
int threadsOf(int threads) {
  return threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

/// Runs `sweepOne(n)` for n from 0 to count - 1 on up to `threads` threads; gives the failure of
/// the first n that fails.
template <typename SweepOne>
bool onThreads(int count, int threads, SweepOne&& sweepOne, SweepFailure& failure) {
  threads = std::min(threadsOf(threads), count);
  std::vector<SweepFailure> failures(static_cast<size_t>(count));
  std::vector<std::exception_ptr> thrown(static_cast<size_t>(count));
  std::atomic<int> next{0};
  auto work = [&] {
    for (int n = next++; n < count; n = next++) {
      try {
        sweepOne(n, failures[static_cast<size_t>(n)]);
      } catch (const tools::CoreRunEnd& end) {
        arithmeticFailed(end, failures[static_cast<size_t>(n)]);
      } catch (...) {
        thrown[static_cast<size_t>(n)] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  for (int n = 0; n < count; ++n) {
    if (thrown[static_cast<size_t>(n)]) std::rethrow_exception(thrown[static_cast<size_t>(n)]);
    if (failures[static_cast<size_t>(n)].kind != SweepFailure::Kind::None) {
      failure = failures[static_cast<size_t>(n)];
      return false;
    }
  }
  return true;
}

}  // namespace

bool classifyArray(const ElevationArray& array, const ArraySetting& setting, const std::vector<std::string>& winds,
                   int threads, uint8_t* classes, SweepFailure& failure) {
  // Every wind is read before any sweeps, so that a wrong one is refused before the work.
  std::vector<WindSweep> sweeps;
  for (const std::string& wind : winds) sweeps.push_back(windSweepOf(setting, wind, array.rows, array.columns));
  const int64_t cells = array.rows * array.columns;
  const bool whole = holdsWholeElevations(array);
  return onThreads(
      static_cast<int>(sweeps.size()), threads,
      [&](int n, SweepFailure& failed) {
        uint8_t* plane = classes + n * cells;
        if (whole) {
          sweepArray<int16_t>(array, sweeps[static_cast<size_t>(n)], plane, failed);
        } else {
          sweepArray<RealNum>(array, sweeps[static_cast<size_t>(n)], plane, failed);
        }
      },
      failure);
}

bool windowTakesAngles(const ArraySetting& setting, const std::string& wind, const TilePlace& place, int64_t rows,
                       int64_t columns) {
  WindSweep sweep = windSweepOf(setting, wind, place.rasterRows, place.rasterColumns);
  return !straightOver(sweep, {place.rasterRows, place.rasterColumns, 0, 0}, place.rasterRows, place.rasterColumns) &&
         !straightOver(sweep, place, rows, columns);
}

double reachInUnit(double metres, const std::string& elevationUnit) {
  if (!std::isfinite(metres) || !(metres > 0)) {
    throw ArgumentError("reach " + number(metres) + ": not a distance in metres above 0");
  }
  std::optional<LinearUnit> unit = tools::linearUnitOfName(elevationUnit);
  if (!unit) {
    throw ArgumentError("the elevation unit \"" + elevationUnit + "\" is none of metres, feet and US survey feet");
  }
  return metres / tools::metresPer(*unit);
}

namespace {

MeasureChoice choiceOf(const MeasureRequest& request) {
  MeasureChoice choice;
  for (ShelterMeasure measure : request.measures) {
    choice.fromObstacles |= measure != ShelterMeasure::Angle;
    choice.angle |= measure == ShelterMeasure::Angle;
  }
  choice.reach.reach = request.reach;
  return choice;
}

/// For each of the `kept` measures of `values` (kept x winds x cells, as measureArray lays them
/// out) its mean over the terms into `means` (kept x cells), as measureMeansArray says, on the
/// threads in stretches of cells; `hasData(cell)` tells the cells with data.
template <typename HasData>
void addMeasureMeans(const float* values, int64_t windCount, int64_t kept, int64_t cells,
                     const std::vector<MeanTerm>& terms, bool positiveSum, HasData&& hasData, int threads,
                     float* means) {
  // The cells in stretches on the threads, each cell's terms added in their order, as leemap-map's
  // means and topex add them.
  const int64_t stretch = int64_t{1} << 16;
  const auto stretches = static_cast<int>((cells + stretch - 1) / stretch);
  SweepFailure none;
  onThreads(
      stretches, threads,
      [&](int n, SweepFailure&) {
        const int64_t first = n * stretch, last = std::min(first + stretch, cells);
        for (int64_t m = 0; m < kept; ++m) {
          const float* measure = values + m * windCount * cells;
          float* band = means + m * cells;
          for (int64_t cell = first; cell < last; ++cell) {
            if (!hasData(cell)) {
              band[cell] = MeasureWithoutData;
              continue;
            }
            double sum = 0, weights = 0;
            for (const MeanTerm& term : terms) {
              double value = measure[term.wind * cells + cell];
              if (positiveSum) {
                // A wind with no cell upwind in reach, NaN, adds 0, as one that rises to nothing.
                sum += value > 0 ? value : 0.0;
              } else if (!std::isnan(value)) {
                sum += term.weight * value;
                weights += term.weight;
              }
            }
            // A quotient of two doubles rounded to a double and then to a float is the quotient
            // rounded once to a float (see addShares).
            band[cell] = positiveSum    ? static_cast<float>(sum)
                         : weights > 0 ? static_cast<float>(sum / weights)
                                       : MeasureWithoutData;
          }
        }
      },
      none);
}

/// The measures of every wind's sweep into `values` as measureArray lays them out, its classes in
/// `classes` (for depth and distance) or its marks of data written there (for the angle alone):
/// the winds, and parts of each wind's lines where the threads outnumber the winds, side by side.
template <SweepElevation Elevation>
bool measureWinds(const ElevationArray& array, const std::vector<WindSweep>& sweeps, const MeasureRequest& request,
                  const MeasureChoice& choice, const TilePlace& place, int threads, float* values, uint8_t* classes,
                  SweepFailure& failure) {
  const int64_t cells = array.rows * array.columns;
  const auto windCount = static_cast<int64_t>(sweeps.size());
  std::vector<std::unique_ptr<WindMeasures<Elevation>>> measures;
  std::vector<MeasurePlanes> planes(sweeps.size());
  for (size_t n = 0; n < sweeps.size(); ++n) {
    measures.push_back(std::make_unique<WindMeasures<Elevation>>(array, sweeps[n], place, choice));
    for (size_t m = 0; m < request.measures.size(); ++m) {
      float* plane = values + (static_cast<int64_t>(m) * windCount + static_cast<int64_t>(n)) * cells;
      switch (request.measures[m]) {
        case ShelterMeasure::Depth:
          planes[n].depth = plane;
          break;
        case ShelterMeasure::Distance:
          planes[n].distance = plane;
          break;
        case ShelterMeasure::Angle:
          planes[n].angle = plane;
          break;
      }
    }
  }
  const int parts = std::max(1, threadsOf(threads) / static_cast<int>(windCount));
  return onThreads(
      static_cast<int>(windCount) * parts, threads,
      [&](int task, SweepFailure& failed) {
        const auto wind = static_cast<size_t>(task / parts);
        const int part = task % parts;
        WindMeasures<Elevation>& measuring = *measures[wind];
        const int64_t lines = measuring.lines();
        const auto first = static_cast<int32_t>(lines * part / parts);
        const auto end = static_cast<int32_t>(lines * (part + 1) / parts);
        // The marks of data written once, by the first part, and measured even where it has no lines.
        if (first == end && (choice.fromObstacles || part > 0)) return;
        measuring.measure(LineRange{first, end - first}, planes[wind], classes + static_cast<int64_t>(wind) * cells,
                          !choice.fromObstacles && part == 0, failed);
      },
      failure);
}

/// The measures of every wind as measureArray lays them out over the window `place` of the
/// raster, and for every wind a plane of `cells` bytes, 0 where a cell has no data: its classes,
/// or where the measures need none (the angle alone), marks of data.
bool sweepMeasures(const ElevationArray& array, const ArraySetting& setting, const std::vector<std::string>& winds,
                   const MeasureRequest& request, const TilePlace& place, int threads, float* values,
                   uint8_t* classes, SweepFailure& failure) {
  if (request.measures.empty()) throw ArgumentError("no measures");
  const MeasureChoice choice = choiceOf(request);
  const bool whole = place.rasterRows == array.rows && place.rasterColumns == array.columns;
  if (!whole) {
    if (array.rows < 1 || array.columns < 1 || place.firstRow < 0 || place.firstColumn < 0 ||
        place.firstRow + array.rows > place.rasterRows || place.firstColumn + array.columns > place.rasterColumns) {
      throw ArgumentError("a window of " + std::to_string(array.rows) + " x " + std::to_string(array.columns) +
                          " cells at row " + std::to_string(place.firstRow) + ", column " +
                          std::to_string(place.firstColumn) + " does not lie in its raster");
    }
    // Depth and distance follow each line's obstacle however far upwind it lies, and the angle
    // without a reach every cell upwind: only the angle within a reach is whole in a window.
    if (choice.fromObstacles || !request.reach) {
      throw ArgumentError("depth, distance and the angle without a reach take the whole raster, not a window of it");
    }
  }
  std::vector<WindSweep> sweeps;
  for (const std::string& wind : winds) {
    sweeps.push_back(windSweepOf(setting, wind, place.rasterRows, place.rasterColumns));
    if (!whole && holdsWholeElevations(array) && !windowTakesAngles(setting, wind, place, array.rows, array.columns)) {
      throw ArgumentError("the angles of whole 16-bit elevations on straight lines take the whole raster, not a "
                          "window of it");
    }
  }
  const int64_t cells = array.rows * array.columns;
  const auto windCount = static_cast<int>(winds.size());
  // Depth and distance come from the classes: every wind classified first.
  if (choice.fromObstacles) {
    const bool wholeElevations = holdsWholeElevations(array);
    bool classified = onThreads(
        windCount, threads,
        [&](int n, SweepFailure& failed) {
          const WindSweep& sweep = sweeps[static_cast<size_t>(n)];
          if (wholeElevations) {
            sweepArray<int16_t>(array, sweep, classes + n * cells, failed);
          } else {
            sweepArray<RealNum>(array, sweep, classes + n * cells, failed);
          }
        },
        failure);
    if (!classified) return false;
  }
  if (holdsWholeElevations(array)) {
    return measureWinds<int16_t>(array, sweeps, request, choice, place, threads, values, classes, failure);
  }
  return measureWinds<RealNum>(array, sweeps, request, choice, place, threads, values, classes, failure);
}

}  // namespace

bool measureArray(const ElevationArray& array, const ArraySetting& setting, const std::vector<std::string>& winds,
                  const MeasureRequest& request, const TilePlace& place, int threads, float* values,
                  SweepFailure& failure) {
  std::vector<uint8_t> classes(static_cast<size_t>(array.rows * array.columns) * winds.size() + 1);
  return sweepMeasures(array, setting, winds, request, place, threads, values, classes.data() + 1, failure);
}

bool measureMeansArray(const ElevationArray& array, const ArraySetting& setting,
                       const std::vector<std::string>& winds, const std::vector<MeanTerm>& terms, bool positiveSum,
                       const MeasureRequest& request, const TilePlace& place, int threads, float* means,
                       SweepFailure& failure) {
  const int64_t cells = array.rows * array.columns;
  const auto windCount = static_cast<int64_t>(winds.size());
  const auto kept = static_cast<int64_t>(request.measures.size());
  std::vector<float> values(static_cast<size_t>(cells * windCount * kept) + 1);
  std::vector<uint8_t> classes(static_cast<size_t>(cells * windCount) + 1);
  if (!sweepMeasures(array, setting, winds, request, place, threads, values.data() + 1, classes.data() + 1,
                     failure)) {
    return false;
  }
  // Any wind's classes or marks tell the cells without data: 0 for every wind.
  const uint8_t* marks = classes.data() + 1;
  addMeasureMeans(values.data() + 1, windCount, kept, cells, terms, positiveSum,
                  [&](int64_t cell) { return marks[cell] != WithoutData; }, threads, means);
  return true;
}

std::pair<int64_t, int64_t> measureHalo(const ArraySetting& setting, double reach) {
  auto cellsWithin = [&](double size) {
    if (!(size > 0) || !std::isfinite(size)) throw ArgumentError("cells of no size have no shelter");
    double cells = std::floor(reach / size) + 1;
    return cells < double{INT32_MAX} ? static_cast<int64_t>(cells) : int64_t{INT32_MAX};
  };
  return {cellsWithin(setting.cellHeight), cellsWithin(setting.cellWidth)};
}

RoseTerms roseTermsOf(const std::vector<std::pair<std::string, double>>& rose) {
  if (rose.empty()) throw ArgumentError("a rose of no directions");
  // A direction on several lines is swept once (360 is the wind from 0), each line adding its
  // weight; a direction whose every weight is 0 adds nothing and is not swept, as with --rose.
  auto key = [](RealNum direction) { return direction == MaxWindDirection ? RealNum{} : direction; };
  RoseTerms terms;
  std::vector<RealNum> swept;
  for (const auto& [text, weight] : rose) {
    RealNum direction = degreesOf(text, MaxWindDirection, "rose direction");
    if (!std::isfinite(weight) || weight < 0) {
      throw ArgumentError("rose direction " + text + ": its weight " + number(weight) + " is not a number from 0");
    }
    terms.totalWeight += weight;
    if (!std::isfinite(terms.totalWeight)) throw ArgumentError("the rose's weights add up beyond the largest number");
    if (weight == 0) continue;
    auto at = std::find_if(swept.begin(), swept.end(), [&](RealNum wind) { return key(wind) == key(direction); });
    if (at == swept.end()) {
      swept.push_back(direction);
      terms.winds.push_back(text);
      at = swept.end() - 1;
    }
    terms.terms.emplace_back(static_cast<int>(at - swept.begin()), weight);
  }
  if (!(terms.totalWeight > 0)) throw ArgumentError("a rose whose every weight is 0");
  return terms;
}

void addShares(const RoseTerms& rose, const uint8_t* classes, int64_t planeCells, int64_t first, int64_t count,
               float* shares) {
  for (int64_t cell = first; cell < first + count; ++cell) {
    // Any wind's classes tell the cells without data: 0 for every wind.
    if (classes[cell] == WithoutData) {
      shares[cell] = tools::ShareNoData;
      continue;
    }
    double sum = 0;
    for (const auto& [wind, weight] : rose.terms) {
      sum += classes[wind * planeCells + cell] == Protected ? weight : 0.0;
    }
    // The quotient of two doubles rounded to a float is the quotient rounded once (as leemap-map's
    // shares): a double's 53 bits are more than twice a float's 24 and two more.
    shares[cell] = static_cast<float>(sum / rose.totalWeight);
  }
}

bool shareArray(const ElevationArray& array, const ArraySetting& setting, const RoseTerms& rose, int threads,
                float* shares, SweepFailure& failure) {
  const int64_t cells = array.rows * array.columns;
  std::vector<uint8_t> classes(static_cast<size_t>(cells) * rose.winds.size() + 1);
  if (!classifyArray(array, setting, rose.winds, threads, classes.data() + 1, failure)) return false;
  // The cells in stretches on the threads, each cell's weights added in the lines' order.
  const int64_t stretch = int64_t{1} << 16;
  const auto stretches = static_cast<int>((cells + stretch - 1) / stretch);
  return onThreads(
      stretches, threads,
      [&](int n, SweepFailure&) {
        const int64_t first = n * stretch;
        addShares(rose, classes.data() + 1, cells, first, std::min(stretch, cells - first), shares);
      },
      failure);
}

TileEdges tileEdgesOf(const ArraySetting& setting, const std::string& wind, const TilePlace& place, int64_t rows,
                      int64_t columns) {
  WindSweep sweep = windSweepOf(setting, wind, place.rasterRows, place.rasterColumns);
  if (rows < 1 || columns < 1 || place.firstRow < 0 || place.firstColumn < 0 ||
      place.firstRow + rows > place.rasterRows || place.firstColumn + columns > place.rasterColumns) {
    throw ArgumentError("a tile of " + std::to_string(rows) + " x " + std::to_string(columns) + " cells at row " +
                        std::to_string(place.firstRow) + ", column " + std::to_string(place.firstColumn) +
                        " does not lie in its raster");
  }
  // The tile's first processing row and column lie at the raster's edge where its rows or columns
  // begin at the edge that processing starts from.
  bool firstProcessingRow = sweep.forwardRows ? place.firstRow == 0 : place.firstRow + rows == place.rasterRows;
  bool firstProcessingColumn =
      sweep.forwardColumns ? place.firstColumn == 0 : place.firstColumn + columns == place.rasterColumns;
  TileEdges edges{sweep.frame.rowsTopDown, sweep.frame.columnsLeftToRight};
  edges.aboveCount = firstProcessingRow ? 0 : static_cast<int32_t>(columns);
  edges.beforeCount = firstProcessingColumn ? 0 : static_cast<int32_t>(rows + (firstProcessingRow ? 0 : 1));
  return edges;
}

namespace {

template <SweepElevation Elevation>
std::vector<LineObstacle<Elevation>> obstaclesOf(const std::vector<EdgeLine>& lines) {
  std::vector<LineObstacle<Elevation>> obstacles(lines.size());
  for (size_t n = 0; n < lines.size(); ++n) {
    Elevation elevation;
    if constexpr (std::same_as<Elevation, int16_t>) {
      elevation = static_cast<int16_t>(lines[n].elevation);
    } else {
      elevation = RealNum{lines[n].elevation};
    }
    obstacles[n] = {lines[n].index, lines[n].offset, elevation};
  }
  return obstacles;
}

template <SweepElevation Elevation>
std::vector<EdgeLine> edgeLinesOf(const std::vector<LineObstacle<Elevation>>& obstacles) {
  std::vector<EdgeLine> lines(obstacles.size());
  for (size_t n = 0; n < obstacles.size(); ++n) {
    double elevation;
    if constexpr (std::same_as<Elevation, int16_t>) {
      elevation = obstacles[n].elevation;
    } else {
      elevation = obstacles[n].elevation.value;
    }
    lines[n] = {obstacles[n].index, obstacles[n].offset, elevation};
  }
  return lines;
}

template <SweepElevation Elevation>
TileLines sweepTile(const ElevationArray& array, const WindSweep& wind, const TilePlace& place,
                    const std::vector<EdgeLine>& aboveLines, const std::vector<EdgeLine>& beforeLines,
                    uint8_t* classes, SweepFailure& failure) {
  const int64_t rows = array.rows, columns = array.columns;
  const SweepWindow tile = processingWindowOf(wind, place, rows, columns);
  std::vector<LineObstacle<Elevation>> above = obstaclesOf<Elevation>(aboveLines);
  std::vector<LineObstacle<Elevation>> before = obstaclesOf<Elevation>(beforeLines);
  SweepLines<Elevation> lines;
  TileSweep<Elevation> sweep = startTileSweep(wind.setting, tile, lines, above.data(), before.data());
  const int32_t at = 1 + columnsBefore(sweep);
  // The tile's rows in processing order, each taken forward or backward from the array.
  RowBuffers<Elevation> buffers(columns + 1);
  std::vector<uint8_t> tileClasses[LockStepRows];
  for (std::vector<uint8_t>& row : tileClasses) row.assign(static_cast<size_t>(columns + at), 0);
  auto storedRow = [&](int32_t k) { return wind.forwardRows ? int64_t{k} - 1 : rows - k; };
  auto rowAt = [&](int32_t k) {
    const int64_t row = storedRow(k);
    const auto slot = static_cast<size_t>(k % LockStepRows);
    bool every = true;
    RowCells cells{row, wind.forwardColumns ? 0 : columns - 1, wind.forwardColumns ? 1 : -1,
                   static_cast<int32_t>(columns)};
    uint8_t* classRow = tileClasses[slot].data();
    if (!buffers.take(array, cells, k, at, every)) {
      elevationBeyond(array, row, wind, place, failure);
      return SweepRow<Elevation>{nullptr, classRow, nullptr};
    }
    return SweepRow<Elevation>{buffers.elevation[slot].data(), classRow,
                               every ? nullptr : buffers.withData[slot].data()};
  };
  int32_t copied = 0;
  auto classified = [&](int32_t k) {
    // The rows classified since the last call (a block's, or one) back to where they lie.
    for (int32_t r = copied + 1; r <= k; ++r) {
      const uint8_t* from = tileClasses[static_cast<size_t>(r % LockStepRows)].data() + at;
      uint8_t* to = classes + storedRow(r) * columns;
      if (wind.forwardColumns) {
        std::copy_n(from, columns, to);
      } else {
        std::reverse_copy(from, from + columns, to);
      }
    }
    copied = k;
    return true;
  };
  if (classifyTileRows(sweep, rowAt, classified) < tile.rows) return {};
  std::vector<LineObstacle<Elevation>> below(static_cast<size_t>(columns) + 1);
  std::vector<LineObstacle<Elevation>> after(static_cast<size_t>(rows + (sweep.rowAbove ? 1 : 0)) + 1);
  handOnTileLines(sweep, below.data(), after.data());
  return {edgeLinesOf(below), edgeLinesOf(after)};
}

}  // namespace

TileLines classifyArrayTile(const ElevationArray& array, const ArraySetting& setting, const std::string& wind,
                            const TilePlace& place, const std::vector<EdgeLine>& above,
                            const std::vector<EdgeLine>& before, uint8_t* classes, SweepFailure& failure) {
  WindSweep sweep = windSweepOf(setting, wind, place.rasterRows, place.rasterColumns);
  try {
    if (holdsWholeElevations(array)) return sweepTile<int16_t>(array, sweep, place, above, before, classes, failure);
    return sweepTile<RealNum>(array, sweep, place, above, before, classes, failure);
  } catch (const tools::CoreRunEnd& end) {
    arithmeticFailed(end, failure);
    return {};
  }
}

namespace {

/// Depth and distance along the tile's cells from the line states, as ObstacleMeasures takes them
/// along the raster's lines.
template <SweepElevation Elevation>
std::vector<LineMeasureState> measureTileCells(const ElevationArray& array, const WindSweep& wind,
                                               const TilePlace& place, const std::vector<LineMeasureState>& aboveStates,
                                               const std::vector<LineMeasureState>& beforeStates,
                                               std::pair<int64_t, int64_t> beyond, const MeasureRequest& request,
                                               const uint8_t* classes, float* values, SweepFailure& failure) {
  const int64_t rows = array.rows, columns = array.columns;
  const SweepWindow tile = processingWindowOf(wind, place, rows, columns);
  // The line offsets of the tile and the tiles below and after it, in the raster's numbering.
  const SweepWindow region{tile.firstRow, tile.firstColumn, static_cast<int32_t>(rows + beyond.first),
                           static_cast<int32_t>(columns + beyond.second)};
  SweepLines<Elevation> lines;
  Sweep<Elevation> sweep = startSweep(wind.setting, lines, region);
  const bool alongRows = sweep.alongRows;
  const int32_t firstPlace = alongRows ? region.firstColumn : region.firstRow;
  auto offsetAt = [&](int32_t place) {
    return lines.lineOffset[static_cast<size_t>(place - firstPlace + 1)] + lines.firstOffset;
  };
  // A cell's line: k - 1 - offset[i] along the rows, i - 1 - offset[k] along the columns.
  const int32_t lastRow = region.firstRow + region.rows - 1, lastColumn = region.firstColumn + region.columns - 1;
  const int64_t lowest = alongRows ? region.firstRow - 1 - offsetAt(lastColumn)
                                   : region.firstColumn - 1 - offsetAt(lastRow);
  const int64_t highest = alongRows ? lastRow - 1 - offsetAt(region.firstColumn)
                                    : lastColumn - 1 - offsetAt(region.firstRow);
  // The states of the region's lines; a line with none has not started.
  std::vector<LineMeasureState> states(static_cast<size_t>(highest - lowest + 1), LineMeasureState{0, -1, 0, 0, 0});
  for (const auto* handed : {&aboveStates, &beforeStates}) {
    for (const LineMeasureState& state : *handed) {
      if (state.line < lowest || state.line > highest) continue;
      LineMeasureState& held = states[static_cast<size_t>(state.line - lowest)];
      // The later of two states of a line is the one of the cell farther along it.
      if (state.last > held.last) held = state;
    }
  }
  MeasureLines geometry;
  geometry.alongRows = alongRows;
  const int64_t cells = rows * columns;
  float* depth = nullptr;
  float* distance = nullptr;
  for (size_t m = 0; m < request.measures.size(); ++m) {
    (request.measures[m] == ShelterMeasure::Depth ? depth : distance) = values + static_cast<int64_t>(m) * cells;
  }
  RowBuffers<Elevation> buffers(columns + 1);
  for (int32_t r = 1; r <= tile.rows; ++r) {
    const int32_t k = tile.firstRow + r - 1;
    const int64_t row = wind.forwardRows ? int64_t{r} - 1 : rows - r;
    RowCells cells{row, wind.forwardColumns ? 0 : columns - 1, wind.forwardColumns ? 1 : -1,
                   static_cast<int32_t>(columns)};
    bool every = true;
    if (!buffers.take(array, cells, r, 1, every)) {
      elevationBeyond(array, row, wind, place, failure);
      return {};
    }
    const auto slot = static_cast<size_t>(r % LockStepRows);
    const Elevation* elevation = buffers.elevation[slot].data();
    const uint8_t* withData = buffers.withData[slot].data();
    for (int32_t n = 1; n <= tile.columns; ++n) {
      const int32_t i = tile.firstColumn + n - 1;
      const int64_t stored = row * columns + (wind.forwardColumns ? n - 1 : columns - n);
      const int32_t pos = alongRows ? i : k;
      const int32_t offset = offsetAt(pos);
      LineMeasureState& state = states[static_cast<size_t>((alongRows ? k - 1 - offset : i - 1 - offset) - lowest)];
      state.last = pos;
      if (!withData[n]) {
        state.obstacle = 0;
        if (depth != nullptr) depth[stored] = MeasureWithoutData;
        if (distance != nullptr) distance[stored] = MeasureWithoutData;
        continue;
      }
      const RealNum height = realElevation(elevation[n]);
      const uint8_t cellClass = classes[stored];
      float cellDepth = 0, cellDistance = 0;
      if (state.obstacle != 0) {
        const int32_t along = pos - state.obstacle, across = offset - state.offset;
        Drop drop = tryDrop(wind.setting.cellSize, wind.setting.tanInflection, geometry.columnSteps(along, across),
                            geometry.rowSteps(along, across));
        if (drop.failure) failArithmetic(*drop.failure);
        cellDepth = depthOf(RealNum{state.elevation} - drop.drop, height);
        cellDistance = cellClass == Protected ? static_cast<float>(drop.distance.value) : 0.0f;
      }
      if (depth != nullptr) depth[stored] = cellDepth;
      if (distance != nullptr) distance[stored] = cellDistance;
      if (state.obstacle == 0 || cellClass != Protected) {
        state.obstacle = pos;
        state.offset = offset;
        state.elevation = height.value;
      }
    }
  }
  std::vector<LineMeasureState> leaving;
  for (size_t n = 0; n < states.size(); ++n) {
    if (states[n].last < 0) continue;
    leaving.push_back(states[n]);
    leaving.back().line = lowest + static_cast<int64_t>(n);
  }
  return leaving;
}

}  // namespace

void meansOfMeasures(const float* values, int64_t windCount, int64_t kept, int64_t cells,
                     const std::vector<MeanTerm>& terms, int64_t withData, int threads, float* means) {
  // Depth and distance have a value in every cell with data, NaN in the others.
  const float* marks = values + withData * windCount * cells;
  addMeasureMeans(values, windCount, kept, cells, terms, false,
                  [&](int64_t cell) { return !std::isnan(marks[cell]); }, threads, means);
}

TileMeasureLines measureArrayTile(const ElevationArray& array, const ArraySetting& setting, const std::string& wind,
                                  const TilePlace& place, const std::vector<EdgeLine>& above,
                                  const std::vector<EdgeLine>& before,
                                  const std::vector<LineMeasureState>& aboveStates,
                                  const std::vector<LineMeasureState>& beforeStates,
                                  std::pair<int64_t, int64_t> beyond, const MeasureRequest& request,
                                  uint8_t* classes, float* values, SweepFailure& failure) {
  for (ShelterMeasure measure : request.measures) {
    if (measure == ShelterMeasure::Angle) throw ArgumentError("the angle is no measure of a tile's obstacles");
  }
  TileMeasureLines handed;
  handed.lines = classifyArrayTile(array, setting, wind, place, above, before, classes, failure);
  if (failure.kind != SweepFailure::Kind::None) return {};
  WindSweep sweep = windSweepOf(setting, wind, place.rasterRows, place.rasterColumns);
  try {
    if (holdsWholeElevations(array)) {
      handed.states = measureTileCells<int16_t>(array, sweep, place, aboveStates, beforeStates, beyond, request,
                                                classes, values, failure);
    } else {
      handed.states = measureTileCells<RealNum>(array, sweep, place, aboveStates, beforeStates, beyond, request,
                                                classes, values, failure);
    }
  } catch (const tools::CoreRunEnd& end) {
    arithmeticFailed(end, failure);
    return {};
  }
  return handed;
}

CellSize groundCellsOf(const std::string& width, const std::string& height, bool geographic,
                       const std::string& latitude, const std::string& elevationUnit) {
  auto real = [](const std::string& text, const char* what) {
    RealConversion number = parseRealNum(text);
    if (text.empty() || number.failPosition != 0) throw ArgumentError(std::string(what) + " " + text + ": not a number");
    return number.value;
  };
  ModelGrid grid;
  grid.rows = grid.columns = 1;
  grid.cellSize = {real(width, "cell width"), real(height, "cell height")};
  if (!(grid.cellSize.cellWidth > RealNum{}) || !(grid.cellSize.cellHeight > RealNum{})) {
    throw ArgumentError("cells of " + width + " by " + height + ": cells of no size have no shelter");
  }
  grid.geographic = geographic;
  std::optional<LinearUnit> unit = tools::linearUnitOfName(elevationUnit);
  if (!unit) {
    throw ArgumentError("the elevation unit \"" + elevationUnit + "\" is none of metres, feet and US survey feet");
  }
  grid.elevationUnit = *unit;
  if (geographic) {
    if (latitude.empty()) throw ArgumentError("geographic cells need the latitude they lie at");
    RealNum middle = real(latitude, "latitude");
    if (middle < RealNum{-90} || middle > RealNum{90}) throw ArgumentError("latitude " + latitude + ": beyond the poles");
    // The mid-latitude of an extent from the latitude to itself is the latitude.
    grid.minY = grid.maxY = middle;
  }
  std::string problem;
  std::optional<CellSize> cell = tools::groundCellSize(grid, problem);
  if (!cell) throw ArgumentError("cells of " + width + " by " + height + ": " + problem);
  return *cell;
}

GroundCells groundCellsOfGeotransform(const std::vector<double>& transform, int64_t rows, int64_t columns,
                                   bool geographic, std::optional<double> coordinateMetres,
                                   const std::optional<std::string>& elevationUnit) {
  if (transform.size() != 6) throw ArgumentError("a geotransform has 6 terms");
  if (rows < 1 || columns < 1 || rows > INT32_MAX || columns > INT32_MAX) {
    throw ArgumentError("a grid of " + std::to_string(rows) + " x " + std::to_string(columns) + " cells");
  }
  if (transform[2] != 0 || transform[4] != 0) {
    throw ArgumentError("the grid is rotated or skewed (geotransform terms " + number(transform[2]) + " and " +
                        number(transform[4]) + "); reproject it north up first");
  }
  for (double size : {transform[1], transform[5]}) {
    if (!(std::fabs(size) > 0) || !std::isfinite(size)) {
      throw ArgumentError("the cells have no size (geotransform " + number(transform[1]) + ", " +
                          number(transform[5]) + ")");
    }
  }
  tools::GeoreferencedGrid grid;
  grid.columns = static_cast<int>(columns);
  grid.rows = static_cast<int>(rows);
  grid.extent = tools::gridExtent({transform[0], transform[1], transform[2], transform[3], transform[4], transform[5]},
                                  grid.columns, grid.rows);
  double outlier = 0;
  if (!tools::withinMapCoordinates(grid.extent, outlier)) {
    throw ArgumentError("the extent reaches " + number(outlier) + ", beyond any map coordinate");
  }
  std::optional<LinearUnit> bandUnit;
  if (elevationUnit && !elevationUnit->empty()) {
    bandUnit = tools::linearUnitOfName(*elevationUnit);
    if (!bandUnit) {
      throw ArgumentError("the elevation unit \"" + *elevationUnit + "\" is none of metres, feet and US survey feet");
    }
  }
  grid.geographic = geographic;
  if (geographic) {
    if (grid.extent.minY < -90 || grid.extent.maxY > 90) {
      throw ArgumentError("the latitudes reach " + number(grid.extent.minY < -90 ? grid.extent.minY : grid.extent.maxY) +
                          ", beyond the poles");
    }
  } else if (coordinateMetres) {
    std::optional<LinearUnit> unit = tools::linearUnitOfMetres(*coordinateMetres);
    if (!unit) {
      throw ArgumentError("the coordinates are in units of " + number(*coordinateMetres) +
                          " m, none of metres, feet and US survey feet");
    }
    grid.horizontalUnit = *unit;
  } else {
    // Without a coordinate system, the coordinates are in the unit of the elevations, or metres.
    grid.horizontalUnit = bandUnit.value_or(LinearUnit::Metre);
  }
  grid.elevationUnit = bandUnit.value_or(geographic ? LinearUnit::Metre : grid.horizontalUnit);
  std::string problem;
  std::optional<CellSize> cell = tools::groundCellSize(grid, problem);
  if (!cell) throw ArgumentError("the grid: " + problem);
  return {*cell, grid.elevationUnit};
}

}  // namespace leemap::python
