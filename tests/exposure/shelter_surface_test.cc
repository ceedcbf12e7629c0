// The distance test: its double-precision shortcut (the column-direction sweep) and its table of
// drops (the row-direction sweep) must give exactly the class that the RealNum arithmetic gives,
// above all for cells on the sheltering surface or next to it, for drops on and near whole
// numbers, and must never decide a cell whose RealNum arithmetic ends the run.

#include "exposure/shelter_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "exposure/shelter_table.h"
#include "exposure/sweep_lines.h"
#include "exposure/wind_frame.h"
#include "raster/raster_grid.h"
#include "exposure/column_direction_sweep.h"
#include "exposure/row_direction_sweep.h"
#include "support/float_verdicts.h"
#include "support/literal_classifier.h"
#include "support/real_values.h"
#include "support/run_ended.h"

namespace leemap {
namespace {

using testing::floatPreFilterVerdicts;
using testing::lockStepVerdicts;
using testing::nudged;
using testing::randomReal;
using testing::realLockStepVerdicts;
using testing::RunEnded;

struct Outcome {
  bool below = false;
  int code = 0;  // the code of an end of the run, or 0
};

template <typename Test>
Outcome outcome(Test test) {
  try {
    return {test(), 0};
  } catch (const RunEnded& ended) {
    return {false, ended.failure.code};
  }
}

struct Counts {
  long compared = 0;
  long below = 0;
  long shortcut = 0;
};

/// One cell lower or not than the obstacle of its line, a number of columns and rows away from it.
template <SweepElevation Elevation>
struct LineCell {
  Elevation elevation;
  Elevation obstacle;
  int32_t columnSteps;
  int32_t rowSteps;
};

double valueOf(int16_t elevation) { return elevation; }
double valueOf(RealNum elevation) { return elevation.value; }

/// A row of the column-direction sweep whose every cell lies on a line of its own, with the
/// obstacle and the steps the test gives it, run through the row function that the sweep runs
/// (quick pass, then RealNum for the cells it leaves), in both versions of the quick pass. Each
/// cell must come out as the model's distance test has it, and an exposed cell must become its
/// line's obstacle; where a cell's RealNum arithmetic fails, the row must end the run with that
/// code at the first such cell. The row is row `k` of a raster of as many rows, its lines where
/// they were in the row before.
template <SweepElevation Elevation>
class ColumnRow {
 public:
  ColumnRow(CellSize cellSize, RealNum tan, int32_t k = 3001) : cellSize_(cellSize), tan_(tan), k_(k) {}

  /// Adds a cell of whole elevation; one outside the 16-bit range of elevations is left out.
  void add(int elevation, int obstacle, int columnSteps, int rowSteps)
    requires std::same_as<Elevation, int16_t>
  {
    if (elevation < -32768 || elevation > 32767 || obstacle < -32768 || obstacle > 32767) return;
    cells_.push_back({static_cast<int16_t>(elevation), static_cast<int16_t>(obstacle), columnSteps, rowSteps});
  }

  /// Adds a cell of RealNum elevation.
  void add(RealNum elevation, RealNum obstacle, int columnSteps, int rowSteps)
    requires std::same_as<Elevation, RealNum>
  {
    cells_.push_back({elevation, obstacle, columnSteps, rowSteps});
  }

  void check(Counts& counts) const {
    if (cells_.empty()) return;
    ExpectedRow expected = expectedRow();
    ShelterTest shelter = prepareShelterTest(cellSize_, tan_, k_);
    counts.compared += static_cast<long>(cells_.size());
    counts.shortcut += shelter.shortcut ? static_cast<long>(cells_.size()) : 0;
    for (uint8_t c : expected.classes) counts.below += c == Protected;
    for (bool defaultQuickPass : {false, true}) {
      checkVersion(expected, shelter, defaultQuickPass);
      if constexpr (std::same_as<Elevation, int16_t>) {
        if (prepareFloatShelterTest(shelter, k_ + LockStepRows).usable) {
          ASSERT_EQ(expected.code, 0) << "a cell of a block meets an arithmetic that fails";
          checkBlock(expected, shelter, defaultQuickPass);
        }
      }
    }
  }

 private:
  struct ExpectedRow {
    std::vector<uint8_t> classes;
    int code = 0;  // the code of the first cell whose arithmetic fails
  };

  /// The classes by the model: no distance for a cell not lower than its obstacle.
  ExpectedRow expectedRow() const {
    ExpectedRow row;
    for (const LineCell<Elevation>& cell : cells_) {
      Outcome below = cell.elevation >= cell.obstacle ? Outcome{} : outcome([&] {
        return testing::literallyBelowSurface({cellSize_.cellWidth, cellSize_.cellHeight}, tan_, cell.elevation,
                                              cell.obstacle, cell.columnSteps, cell.rowSteps);
      });
      if (below.code != 0) {
        row.code = below.code;
        return row;
      }
      row.classes.push_back(below.below ? Protected : Exposed);
    }
    return row;
  }

  /// Lines on which the row's cells lie, each on a line of its own with its obstacle and steps,
  /// whose offsets stay the same from the row before it to row `last`; and the row's elevations.
  std::unique_ptr<SweepLines<Elevation>> linesOfRow(int32_t last, std::vector<Elevation>& elevation) const {
    const int32_t rowOffset = k_ - 1;
    auto lines = std::make_unique<SweepLines<Elevation>>();
    lines->resize(last, static_cast<int32_t>(cells_.size()));
    for (int32_t row = k_ - 1; row <= last; ++row) lines->lineOffset[static_cast<size_t>(row)] = rowOffset;
    LineObstacles<Elevation> obstacles = lines->obstacles();
    elevation.assign(cells_.size() + 1, Elevation{});
    for (size_t n = 0; n < cells_.size(); ++n) {
      elevation[n + 1] = cells_[n].elevation;
      obstacles.elevation[n + 1] = cells_[n].obstacle;
      obstacles.index[n + 1] = k_ - cells_[n].rowSteps;
      obstacles.offset[n + 1] = rowOffset - cells_[n].columnSteps;
    }
    return lines;
  }

  void checkVersion(const ExpectedRow& expected, const ShelterTest& shelter, bool defaultQuickPass) const {
    const auto columns = static_cast<int32_t>(cells_.size());
    const int32_t k = k_;
    const int32_t rowOffset = k_ - 1;
    std::vector<Elevation> elevation;
    auto lines = linesOfRow(k, elevation);
    LineObstacles<Elevation> obstacles = lines->obstacles();
    std::vector<uint8_t> classRow(cells_.size() + 1);
    ColumnDirectionState<Elevation> state{lines.get(), columns, shelter};
    state.quick = prepareFloatShelterTest(shelter, k);
    state.defaultQuickPass = defaultQuickPass;
    Outcome ran = outcome([&] {
      classifyColumnDirectionRow(state, k, elevation.data(), classRow.data());
      return false;
    });
    const char* version = defaultQuickPass ? "default" : quickPassHasAvx2Version() ? "AVX2" : "default (no AVX2)";
    if (ran.code != expected.code) {
      ADD_FAILURE() << describe(version) << ": the row ends with code " << ran.code << ", the model with "
                    << expected.code;
      return;
    }
    if (expected.code != 0) return;
    for (size_t n = 0; n < cells_.size(); ++n) {
      const LineCell<Elevation>& cell = cells_[n];
      uint8_t got = classRow[n + 1];
      bool becameObstacle = obstacles.index[n + 1] == k && obstacles.elevation[n + 1] == cell.elevation &&
                            obstacles.offset[n + 1] == rowOffset;
      bool keptObstacle = obstacles.index[n + 1] == k - cell.rowSteps && obstacles.elevation[n + 1] == cell.obstacle &&
                          obstacles.offset[n + 1] == rowOffset - cell.columnSteps;
      if (got != expected.classes[n] || !(got == Exposed ? becameObstacle : keptObstacle)) {
        char message[240];
        std::snprintf(message, sizeof message,
                      "cell %zu: elevation %a, obstacle %a, %d columns and %d rows away: class %d, the model %d%s",
                      n + 1, valueOf(cell.elevation), valueOf(cell.obstacle), cell.columnSteps, cell.rowSteps, got,
                      expected.classes[n], got == expected.classes[n] ? ", but the line's obstacle is wrong" : "");
        ADD_FAILURE() << describe(version) << ": " << message;
        return;
      }
    }
  }

  /// The row as the first of a block of rows, the lines keeping their columns down the block: the
  /// block's other rows are copies of it. Only the classes of the first row are the model's to
  /// compare; a block never ends the run.
  void checkBlock(const ExpectedRow& expected, const ShelterTest& shelter, bool defaultQuickPass) const
    requires std::same_as<Elevation, int16_t>
  {
    const auto columns = static_cast<int32_t>(cells_.size());
    const int32_t k = k_;
    const int32_t last = k + LockStepRows - 1;
    std::vector<Elevation> elevation;
    auto lines = linesOfRow(last, elevation);
    std::vector<std::vector<uint8_t>> classes(LockStepRows, std::vector<uint8_t>(cells_.size() + 1));
    RowBlock<int16_t> block;
    block.first = k;
    for (int32_t n = 0; n < LockStepRows; ++n) {
      block.elevation[n] = elevation.data();
      block.classRow[n] = classes[static_cast<size_t>(n)].data();
      block.withData[n] = nullptr;
    }
    ColumnDirectionState<Elevation> state{lines.get(), columns, shelter};
    state.quick = prepareFloatShelterTest(shelter, last);
    state.rows = last;
    state.defaultQuickPass = defaultQuickPass;
    classifyColumnDirectionBlock(state, block);
    const char* version = defaultQuickPass            ? "default block"
                          : quickPassHasAvx2Version() ? "AVX2 block"
                                                      : "default block (no AVX2)";
    for (size_t n = 0; n < cells_.size(); ++n) {
      const LineCell<Elevation>& cell = cells_[n];
      uint8_t got = classes[0][n + 1];
      if (got != expected.classes[n]) {
        char message[240];
        std::snprintf(message, sizeof message,
                      "cell %zu: elevation %a, obstacle %a, %d columns and %d rows away: class %d, the model %d",
                      n + 1, valueOf(cell.elevation), valueOf(cell.obstacle), cell.columnSteps, cell.rowSteps, got,
                      expected.classes[n]);
        ADD_FAILURE() << describe(version) << ": " << message;
        return;
      }
    }
  }

  std::string describe(const char* version) const {
    char text[160];
    std::snprintf(text, sizeof text, "cell width %a, cell height %a, tangent %a, %s quick pass",
                  cellSize_.cellWidth.value, cellSize_.cellHeight.value, tan_.value, version);
    return text;
  }

  CellSize cellSize_;
  RealNum tan_;
  int32_t k_;
  std::vector<LineCell<Elevation>> cells_;
};

/// The elevation of the sheltering surface in double arithmetic, near enough to aim at.
double surface(const CellSize& cells, RealNum tan, int obstacle, int columns, int rows) {
  double u = columns * cells.cellWidth.value;
  double v = rows * cells.cellHeight.value;
  return obstacle - std::sqrt(u * u + v * v) * tan.value;
}

/// The comparisons must have exercised both classes and the shortcut.
void expectBothClassesAndTheShortcut(const Counts& counts) {
  EXPECT_GT(counts.below, counts.compared / 10);
  EXPECT_LT(counts.below, counts.compared * 9 / 10);
  EXPECT_GT(counts.shortcut, counts.compared / 3);
}

/// Cell sizes of everyday rasters and far beyond, now and then of no width; tangents of the
/// accepted angles and random ones, now and then 0.
std::pair<CellSize, RealNum> randomSetting(std::mt19937_64& random) {
  std::uniform_int_distribution<int> angle(0, 890);
  std::uniform_int_distribution<int> kind(0, 9);
  int shape = kind(random);
  RealNum width = shape < 6 ? randomReal(random, -4, 14) : randomReal(random, -70, 70);
  RealNum height = shape == 0 ? width : shape < 6 ? randomReal(random, -4, 14) : randomReal(random, -70, 70);
  if (shape == 9) width = RealNum{};
  RealNum tan = kind(random) < 7 ? tangentOfDegrees(RealNum{angle(random) / 10.0}) : randomReal(random, -70, 22);
  if (kind(random) == 0) tan = RealNum{};
  return {CellSize{width, height}, tan};
}

TEST(ShelterTest, TheColumnDirectionRowGivesTheClassOfTheRealNumArithmetic) {
  std::mt19937_64 random(0x5eed);
  std::uniform_int_distribution<int> steps(0, MaxCells - 1);
  std::uniform_int_distribution<int> fewSteps(0, 4);
  std::uniform_int_distribution<int> elevation(-32768, 32767);
  std::uniform_int_distribution<int> near(-2, 2);
  Counts counts;
  for (int trial = 0; trial < 20000; ++trial) {
    auto [cells, tan] = randomSetting(random);
    ColumnRow<int16_t> row(cells, tan);
    for (int cell = 0; cell < 40; ++cell) {
      int columns = cell % 2 ? steps(random) : fewSteps(random);
      int rows = cell % 3 ? fewSteps(random) : steps(random);
      int obstacle = elevation(random);
      // Half the cells aimed at the surface: the integers around it.
      double target = surface(cells, tan, obstacle, columns, rows);
      int value = cell % 2 && std::fabs(target) < 40000 ? static_cast<int>(std::floor(target)) + near(random)
                                                        : elevation(random);
      row.add(value, obstacle, columns, rows);
    }
    row.check(counts);
    if (::testing::Test::HasFailure()) return;
  }
  expectBothClassesAndTheShortcut(counts);
}

/// A random RealNum elevation: of everyday size, or of any magnitude the type has, either sign.
RealNum randomElevation(std::mt19937_64& random) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> whole(-30000, 30000);
  int shape = kind(random);
  RealNum magnitude = shape < 3   ? realFromLongInt(whole(random))
                      : shape < 7 ? randomReal(random, -6, 14)
                      : shape < 9 ? randomReal(random, 14, 40)
                                  : randomReal(random, -128, 127);
  return random() % 2 ? -magnitude : magnitude;
}

TEST(ShelterTest, TheColumnDirectionRowGivesTheClassOfTheRealNumArithmeticOnRealNumElevations) {
  // Cells aimed at the surface in RealNum itself: obstacle - drop rounded, and its neighbours a few
  // places either way, where the rounding of the subtraction decides. Obstacles of every size put
  // that rounding far above or far below the drop's own.
  std::mt19937_64 random(0xf10a7);
  std::uniform_int_distribution<int> steps(0, 40000);
  std::uniform_int_distribution<int> fewSteps(0, 4);
  std::uniform_int_distribution<int> places(-3, 3);
  Counts counts;
  for (int trial = 0; trial < 20000; ++trial) {
    auto [cells, tan] = randomSetting(random);
    ColumnRow<RealNum> row(cells, tan, trial % 2 ? 40001 : 3001);
    for (int cell = 0; cell < 40; ++cell) {
      int columns = cell % 2 ? steps(random) % (trial % 2 ? 40000 : 3000) : fewSteps(random);
      int rows = cell % 3 ? fewSteps(random) : steps(random) % (trial % 2 ? 40000 : 3000);
      RealNum obstacle = randomElevation(random);
      RealNum elevation = randomElevation(random);
      Drop drop = tryDrop(cells, tan, columns, rows);
      RealResult surface = trySubtract(obstacle, drop.drop);
      if (cell % 4 != 0 && !drop.failure && surface.code == 0) {
        elevation = surface.value == RealNum{} ? surface.value : nudged(surface.value, places(random));
      }
      row.add(elevation, obstacle, columns, rows);
    }
    row.check(counts);
    if (::testing::Test::HasFailure()) return;
  }
  expectBothClassesAndTheShortcut(counts);
}

TEST(ShelterTest, CellsOnTheSurfaceAndOnePlaceAway) {
  // Steps whose distance is a whole number of cells (Pythagorean triples) and tangents that make
  // the drop an integer: the cell at the surface is not below it. Then the tangent and the cell
  // sizes moved by a unit in the last place either way, which puts the surface a hair's breadth
  // above or below the cell.
  struct Triple {
    int columns, rows, distance;
  };
  const Triple triples[] = {{3, 4, 5},   {4, 3, 5}, {5, 12, 13},  {8, 15, 17},  {20, 21, 29},
                            {0, 7, 7},   {9, 0, 9}, {1694, 792, 1870}, {1791, 2388, 2985}};
  const int obstacles[] = {32767, 1000, 0, -1, -30000};
  Counts counts;
  for (double size : {1.0, 30.0, 0.25, 1024.0, 12.5}) {
    for (double tan : {0.5, 1.0, 2.0, 0.125, 3.0}) {
      for (int wDelta : {-1, 0, 1}) {
        for (int tDelta : {-1, 0, 1}) {
          CellSize cells{nudged(RealNum{size}, wDelta), RealNum{size}};
          ASSERT_TRUE(prepareShelterTest(cells, nudged(RealNum{tan}, tDelta), 3001).shortcut);
          ColumnRow<int16_t> row(cells, nudged(RealNum{tan}, tDelta));
          for (Triple t : triples) {
            for (int obstacle : obstacles) {
              double drop = t.distance * size * tan;
              if (obstacle - drop < -32768) continue;
              auto onSurface = static_cast<int>(std::floor(obstacle - drop));
              for (int value : {onSurface - 1, onSurface, onSurface + 1}) row.add(value, obstacle, t.columns, t.rows);
            }
          }
          row.check(counts);
        }
      }
      // Unmoved, a cell on a whole drop is on the surface and Exposed, and one below it Protected.
      CellSize cells{RealNum{size}, RealNum{size}};
      for (Triple t : triples) {
        for (int obstacle : obstacles) {
          double drop = t.distance * size * tan;
          auto onSurface = static_cast<int>(std::floor(obstacle - drop));
          if (obstacle - drop < -32768) continue;
          if (drop == std::floor(drop) && onSurface < obstacle) {
            EXPECT_FALSE(testing::literallyBelowSurface({cells.cellWidth, cells.cellHeight}, RealNum{tan},
                                                        static_cast<int16_t>(onSurface), static_cast<int16_t>(obstacle),
                                                        static_cast<int16_t>(t.columns), static_cast<int16_t>(t.rows)))
                << "a cell on the surface is not below it";
          }
          if (onSurface - 1 < obstacle && onSurface - 1 >= -32768) {
            EXPECT_TRUE(testing::literallyBelowSurface({cells.cellWidth, cells.cellHeight}, RealNum{tan},
                                                       static_cast<int16_t>(onSurface - 1),
                                                       static_cast<int16_t>(obstacle), static_cast<int16_t>(t.columns),
                                                       static_cast<int16_t>(t.rows)));
          }
        }
      }
    }
  }
  EXPECT_GT(counts.compared, 10000);
}

TEST(ShelterTest, TheFloatPreFilterDecidesOnlyAsTheRealNumArithmeticDoes) {
  // Millions of cells on the whole elevations next to the surface, in settings where the float
  // pre-filter may decide, through both versions of it, from the cells' heights as the
  // column-direction sweep takes them and from the obstacles' and the cells' elevations as the
  // blocks of rows do. Where it decides, its class must be the RealNum one; it must leave few
  // cells undecided, and a pre-filter without its margin fails here.
  std::mt19937_64 random(0xf1047);
  std::uniform_int_distribution<int> steps(0, 1 << 30);
  std::uniform_int_distribution<int> fewSteps(0, 4);
  std::uniform_int_distribution<int> elevation(-32768, 32767);
  std::uniform_int_distribution<int> near(-2, 2);
  constexpr int Cells = 64;
  long decided = 0, undecided = 0, settings = 0;
  for (int trial = 0; trial < 30000; ++trial) {
    auto [cells, tan] = randomSetting(random);
    int32_t most = trial % 2 ? 40001 : 3001;
    ShelterTest shelter = prepareShelterTest(cells, tan, most);
    FloatShelterTest quick = prepareFloatShelterTest(shelter, most);
    if (!quick.usable) continue;
    // Steps that put the surface among the elevations: as many as make a drop of up to 65535.
    double unitDrop = std::max(cells.cellWidth.value, cells.cellHeight.value) * tan.value;
    int reach = static_cast<int>(std::min<double>(most - 1, unitDrop > 0 ? 65535 / unitDrop : most - 1));
    if (reach < 1) continue;
    ++settings;
    std::vector<int32_t> height, columnSteps, rowSteps, obstacles;
    while (height.size() < Cells) {
      int columns = height.size() % 4 == 0 ? fewSteps(random) : steps(random) % (reach + 1);
      int rows = height.size() % 4 == 1 ? fewSteps(random) : steps(random) % (reach + 1);
      Drop drop = tryDrop(cells, tan, columns, rows);
      ASSERT_FALSE(drop.failure) << "the pre-filter is used where a drop fails";
      int obstacle = elevation(random);
      double target = obstacle - drop.drop.value;
      // Where the surface lies below every elevation, the cell is anywhere.
      int value = target < -32768 ? elevation(random) : static_cast<int>(std::floor(target)) + near(random);
      value = std::clamp(value, -32768, 32767);
      height.push_back(obstacle - value);
      obstacles.push_back(obstacle);
      columnSteps.push_back(columns);
      rowSteps.push_back(rows);
    }
    // The same cells as the blocks of rows hold them.
    std::vector<int16_t> obstacleElevations, cellElevations;
    for (size_t n = 0; n < Cells; ++n) {
      obstacleElevations.push_back(static_cast<int16_t>(obstacles[n]));
      cellElevations.push_back(static_cast<int16_t>(obstacles[n] - height[n]));
    }
    for (auto [defaultVersion, inLockStep] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
      uint8_t verdict[Cells];
      if (inLockStep) {
        lockStepVerdicts(quick, obstacleElevations.data(), cellElevations.data(), columnSteps.data(),
                         rowSteps.data(), verdict, Cells, defaultVersion);
      } else {
        floatPreFilterVerdicts(quick, height.data(), columnSteps.data(), rowSteps.data(), verdict, Cells,
                               defaultVersion);
      }
      for (int n = 0; n < Cells; ++n) {
        if (verdict[n] == Undecided) {
          ++undecided;
          continue;
        }
        ++decided;
        auto obstacle = static_cast<int16_t>(obstacles[static_cast<size_t>(n)]);
        auto cell = static_cast<int16_t>(obstacle - height[static_cast<size_t>(n)]);
        bool below = cell < obstacle && isBelowSurfaceExactly(shelter, cell, obstacle, columnSteps[n], rowSteps[n]);
        if ((verdict[n] == ClearlyProtected) != below) {
          ADD_FAILURE() << (defaultVersion ? "default" : "AVX2 (where the processor has it)")
                        << (inLockStep ? " lock-step" : "") << " pre-filter: cell width " << cells.cellWidth.value
                        << ", cell height " << cells.cellHeight.value << ", tangent " << tan.value
                        << ": elevation " << cell << ", obstacle " << obstacle << ", " << columnSteps[n]
                        << " columns and " << rowSteps[n] << " rows away: verdict " << int{verdict[n]}
                        << ", RealNum " << (below ? "below" : "not below");
          return;
        }
      }
    }
  }
  EXPECT_GT(settings, 10000);
  EXPECT_GT(decided, 1000000);
  EXPECT_LT(undecided, decided / 50);
}

TEST(ShelterTest, TheFloatPreFilterOnTheEdgeOfWhatItsRoundingsAllow) {
  // Cells where the RealNum class changes one place of cell width and height away (an Exposed
  // cell turns Protected one place smaller, a Protected one Exposed one place larger), and where
  // the float comparison's roundings all go one way: its squared drop lies nearly 4 u (u = 2^-24)
  // of the squared height below the squared height for the Exposed cells, above it for the
  // Protected ones, as far as its roundings reach (a search over steps of up to 2^24 - 1 and of up
  // to 3000, heights, cell sizes and tangents found them; the figure beside each cell). With the
  // roundings of the bounds, a share of 2.5 u decides the Exposed cells wrongly, and one of 5 u =
  // 2^-21.7 the Protected ones (5.25 u passes): the first failure lies 2^0.5 below the 2^-21.2
  // that the proof allows the float roundings, and 2^4.7 below the share that the pre-filter
  // takes (FloatShortcutShare, 2^-17).
  struct Case {
    double width, height, tan;
    int columns, rows;
    int elevation, obstacle;
  };
  const Case exposed[] = {
      // The float squared drop below the squared height by:
      {0x1.50b6f9df02p-8, 0x1.e7e9f22ccp-7, 0x1.8e3aea885ap-3, 452483, 11319585, -10, 32767},      // 3.998 u
      {0x1.1a758c86e4p-9, 0x1.efa9dad462p-8, 0x1.7ea3c13108p-3, 714566, 8198701, -32768, -21179},  // 3.997 u
      {0x1.02396689bap+1, 0x1.3670d58bb2p+4, 0x1.a8fb60642ap-2, 416, 2982, -32768, -8753},        // 3.724 u
      {0x1.640cd1e822p+4, 0x1.512d37e6fp+3, 0x1.0583f37e7cp+0, 1487, 352, -1248, 32767},          // 3.712 u
  };
  const Case sheltered[] = {
      // The float squared drop above the squared height by:
      {0x1.00fe4c3fdcp-6, 0x1.1744f04cf6p-7, 0x1.813abc7b6ap-3, 15706956, 383123, -13580, 32767},  // 3.999 u
      {0x1.ffda0e1018p-14, 0x1.337c348f62p-17, 0x1.19e377e844p+2, 7622123, 625325, 0, 4097},       // 3.998 u
      {0x1.de3ff082eep+1, 0x1.9bf1cab0b2p-1, 0x1.c553a73fcap+1, 19, 2929, 0, 8350},                // 3.850 u
      {0x1.5b29384392p-4, 0x1.41f72ef384p-1, 0x1.209a2c198ap+2, 2317, 2928, 0, 8350},              // 3.850 u
  };
  for (bool below : {false, true}) {
    for (const Case& c : below ? std::span<const Case>(sheltered) : std::span<const Case>(exposed)) {
      SCOPED_TRACE(::testing::Message() << std::hexfloat << "cell width " << c.width << ", cell height " << c.height
                                        << ", tangent " << c.tan << ", " << std::dec << c.columns << " columns and "
                                        << c.rows << " rows away, elevation " << c.elevation << ", obstacle "
                                        << c.obstacle);
      const RealNum tan{c.tan};
      auto belowSurface = [&](int places) {
        testing::LiteralCellSize size{nudged(RealNum{c.width}, places), nudged(RealNum{c.height}, places)};
        return testing::literallyBelowSurface(size, tan, static_cast<int16_t>(c.elevation),
                                              static_cast<int16_t>(c.obstacle), c.columns, c.rows);
      };
      ASSERT_EQ(belowSurface(0), below);
      ASSERT_EQ(belowSurface(below ? 1 : -1), !below) << "the cell lies on the edge of its class";

      const CellSize cells{RealNum{c.width}, RealNum{c.height}};
      const int32_t steps = std::max(c.columns, c.rows) + 1;
      ShelterTest shelter = prepareShelterTest(cells, tan, steps);
      FloatShelterTest quick = prepareFloatShelterTest(shelter, steps);
      ASSERT_TRUE(quick.usable) << "the float pre-filter decides these cells";
      // Eight copies of the cell, which the AVX2 versions take in one step.
      constexpr int Cells = 8;
      std::vector<int32_t> height(Cells, c.obstacle - c.elevation), columnSteps(Cells, c.columns),
          rowSteps(Cells, c.rows);
      std::vector<int16_t> obstacles(Cells, static_cast<int16_t>(c.obstacle)),
          elevations(Cells, static_cast<int16_t>(c.elevation));
      for (auto [defaultVersion, inLockStep] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        uint8_t verdict[Cells];
        if (inLockStep) {
          lockStepVerdicts(quick, obstacles.data(), elevations.data(), columnSteps.data(), rowSteps.data(), verdict,
                           Cells, defaultVersion);
        } else {
          floatPreFilterVerdicts(quick, height.data(), columnSteps.data(), rowSteps.data(), verdict, Cells,
                                 defaultVersion);
        }
        EXPECT_EQ(std::count(verdict, verdict + Cells, below ? ClearlyExposed : ClearlyProtected), 0)
            << (defaultVersion ? "default" : "AVX2 (where the processor has it)") << (inLockStep ? " lock-step" : "")
            << " pre-filter: the cell " << (below ? "Exposed" : "Protected");
      }
      // A raster of 3000 rows holds the cells of up to 3000 steps: the column-direction sweep's row.
      if (steps <= 3001) {
        ColumnRow<int16_t> row(cells, tan);
        row.add(c.elevation, c.obstacle, c.columns, c.rows);
        Counts counts;
        row.check(counts);
      }
    }
  }
}

TEST(ShelterTest, TheDoubleComparisonOnTheEdgeOfWhatRealNumsRoundingsAllow) {
  // A raster of 2^24 rows has steps that the float pre-filter cannot take: the double comparison
  // decides its whole elevations. On these cells the RealNum class changes one place of cell width
  // and height away, and the RealNum drop and its subtraction from the obstacle are rounded away
  // from the exact ones as far as a search found: the double drop, good to 2^-52, lies 2^-22.2
  // below the height of the cell that RealNum finds Exposed, and 2^-22.8 above that of the one it
  // finds Protected. So a margin below 2^-22.2 decides the first wrongly (2^3.6 below the 2.5e-6
  // that the proof allows RealNum, 2^10 below ShortcutMargin), and none decides both wrongly.
  struct Case {
    double width, height, tan;
    int columns, rows;
    int elevation, obstacle;
    bool below;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0x1.62a4b8bae8p-12, 0x1.a47289ffa4p-9, 0x1.fb712905cep+2, 361207, 2575600, -32747, 32767, false},
           {0x1.6aa4dd06f2p-10, 0x1.16da67a004p-6, 0x1.fe25969434p-3, 339917, 15436009, -32675, 32767, true},
       }) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << "cell width " << c.width << ", cell height " << c.height
                                      << ", tangent " << c.tan);
    const RealNum tan{c.tan};
    auto belowSurface = [&](int places) {
      testing::LiteralCellSize size{nudged(RealNum{c.width}, places), nudged(RealNum{c.height}, places)};
      return testing::literallyBelowSurface(size, tan, static_cast<int16_t>(c.elevation),
                                            static_cast<int16_t>(c.obstacle), c.columns, c.rows);
    };
    ASSERT_EQ(belowSurface(0), c.below);
    ASSERT_EQ(belowSurface(c.below ? 1 : -1), !c.below) << "the cell lies on the edge of its class";
    const CellSize cells{RealNum{c.width}, RealNum{c.height}};
    constexpr int32_t Rows = 1 << 24;
    ShelterTest shelter = prepareShelterTest(cells, tan, Rows);
    ASSERT_TRUE(shelter.shortcut);
    ASSERT_FALSE(prepareFloatShelterTest(shelter, Rows).usable);
    ColumnRow<int16_t> row(cells, tan, Rows);
    row.add(c.elevation, c.obstacle, c.columns, c.rows);
    Counts counts;
    row.check(counts);
  }
}

/// A RealNum `places` places from x towards larger magnitudes (towards smaller ones for fewer than
/// 0); from 0, the smallest magnitudes of either sign, and 0 itself.
RealNum placesFrom(RealNum x, int places) {
  if (x != RealNum{}) return nudged(x, places);
  return places == 0 ? x : RealNum{places < 0 ? -MinRealMagnitude : MinRealMagnitude};
}

TEST(ShelterTest, TheDoublePreFilterDecidesOnlyAsTheRealNumArithmeticDoes) {
  // RealNum elevations of every size, in settings where the double pre-filter may decide, through
  // it as the column-direction row takes it and as the blocks of rows do, in both versions. Most
  // cells lie a few places from the rounded surface, obstacle - drop in RealNum: between it and
  // the exact surface, where only the margin keeps the pre-filter from the wrong class. Obstacles
  // near the drop's size put its rounding (up to 2^-38 of it) in front, obstacles far above it the
  // rounding of the subtraction (2^-40 of the obstacle), and obstacles a few places from tiny drops
  // the flush of their difference to 0. The other cells lie just outside the band of heights that
  // the pre-filter leaves to RealNum: those it must decide. A margin below what its proof needs,
  // for any of the three, fails here.
  std::mt19937_64 random(0xd0b1e);
  std::uniform_int_distribution<int> steps(0, 1 << 30);
  std::uniform_int_distribution<int> fewSteps(0, 4);
  std::uniform_int_distribution<int> places(-3, 3);
  std::uniform_int_distribution<int> nearBy(-3, 3);
  std::uniform_int_distribution<int> farBy(-60, 60);
  constexpr int Cells = 48;
  long settings = 0, nearSurface = 0, beyondBand = 0, protectedNear = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    auto [cells, tan] = randomSetting(random);
    if (trial % 4 == 0) {
      // Drops down to the smallest magnitudes that the pre-filter takes.
      cells = {randomReal(random, -60, -40), randomReal(random, -60, -40)};
      tan = randomReal(random, -60, -30);
    }
    int32_t most = trial % 2 ? 40001 : 3001;
    ShelterTest shelter = prepareShelterTest(cells, tan, most);
    if (!shelter.shortcut) continue;
    ++settings;
    std::vector<RealNum> obstacles, elevations;
    std::vector<int32_t> columnSteps, rowSteps;
    std::vector<bool> mustDecide;
    ColumnRow<RealNum> row(cells, tan, most);
    while (obstacles.size() < Cells) {
      const size_t n = obstacles.size();
      int columns = n % 4 == 0 ? fewSteps(random) : steps(random) % most;
      int rows = n % 4 == 1 ? fewSteps(random) : steps(random) % most;
      Drop drop = tryDrop(cells, tan, columns, rows);
      ASSERT_FALSE(drop.failure) << "the pre-filter is used where a drop fails";
      RealNum scale = drop.drop == RealNum{} ? randomElevation(random) : drop.drop;
      RealNum obstacle;
      switch (n % 5) {
        case 0:
          obstacle = randomElevation(random);
          break;
        case 1:
          obstacle = tryRealFromDouble(std::ldexp(scale.value, nearBy(random)) * (random() % 2 ? -1 : 1)).value;
          break;
        case 2:
          obstacle = tryRealFromDouble(std::ldexp(scale.value, farBy(random))).value;
          break;
        default: {
          // Up to 2^16 places from the drop: with tiny drops, a difference that RealNum flushes to 0.
          int spread = 1 << std::uniform_int_distribution<int>(0, 16)(random);
          obstacle = placesFrom(drop.drop, std::uniform_int_distribution<int>(-spread, spread)(random));
          break;
        }
      }
      RealResult surface = trySubtract(obstacle, drop.drop);
      if (surface.code != 0) continue;
      RealNum elevation;
      bool beyond = n % 5 == 4;
      if (beyond) {
        // A height off the drop by 2^-20 of it, 2^-28 of the obstacle and 2^-100, either way: far
        // outside the band, which the rounding of the cell's elevation cannot cross.
        double off = std::ldexp(drop.drop.value, -20) + std::ldexp(std::fabs(obstacle.value), -28) + 0x1p-100;
        double height = random() % 2 ? drop.drop.value + off : drop.drop.value - off;
        RealResult cell = tryRealFromDouble(obstacle.value - height);
        if (cell.code != 0) continue;
        elevation = cell.value;
      } else {
        elevation = placesFrom(surface.value, places(random));
      }
      obstacles.push_back(obstacle);
      elevations.push_back(elevation);
      columnSteps.push_back(columns);
      rowSteps.push_back(rows);
      mustDecide.push_back(beyond);
      row.add(elevation, obstacle, columns, rows);
    }
    Counts counts;
    row.check(counts);
    for (bool defaultVersion : {false, true}) {
      uint8_t verdict[Cells];
      realLockStepVerdicts(shelter, obstacles.data(), elevations.data(), columnSteps.data(), rowSteps.data(), verdict,
                           Cells, defaultVersion);
      for (size_t n = 0; n < Cells; ++n) {
        RealNum obstacle = obstacles[n], cell = elevations[n];
        bool below = cell < obstacle && testing::literallyBelowSurface({cells.cellWidth, cells.cellHeight}, tan, cell,
                                                                       obstacle, columnSteps[n], rowSteps[n]);
        ShelterVerdict scalar = quickShelterVerdict(shelter.widthDropSquared, shelter.heightDropSquared, cell.value,
                                                    obstacle.value, columnSteps[n], rowSteps[n]);
        nearSurface += !mustDecide[n];
        beyondBand += mustDecide[n];
        protectedNear += !mustDecide[n] && below;
        bool wrong = (verdict[n] != Undecided && (verdict[n] == ClearlyProtected) != below) ||
                     (scalar != Undecided && (scalar == ClearlyProtected) != below) || verdict[n] != scalar ||
                     (mustDecide[n] && scalar == Undecided);
        ASSERT_FALSE(wrong) << std::hexfloat << (defaultVersion ? "default" : "AVX2 (where the processor has it)")
                            << " lanes: cell width " << cells.cellWidth.value << ", cell height "
                            << cells.cellHeight.value << ", tangent " << tan.value << ": elevation " << cell.value
                            << ", obstacle " << obstacle.value << ", " << columnSteps[n] << " columns and "
                            << rowSteps[n] << " rows away: verdict " << int{verdict[n]} << ", the scalar one "
                            << int{scalar} << ", RealNum " << (below ? "below" : "not below")
                            << (mustDecide[n] ? ", a cell outside the band" : "");
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(settings, 4000);
  EXPECT_GT(protectedNear, nearSurface / 10);
  EXPECT_LT(protectedNear, nearSurface * 9 / 10);
  EXPECT_GT(beyondBand, 50000);
}

TEST(ShelterTest, TheShortcutNeverHidesAnEndOfTheRun) {
  // Cells so large that the squares pass the largest RealNum (205), and so small that they fall
  // below the smallest and become 0: only the RealNum arithmetic may decide them. The lower cell
  // stands among cells as high as their obstacles, which need no distance.
  struct Case {
    double width, height, tan;
    int columns, rows;
    int code;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0x1p62, 1, 1, 3000, 0, RealOverflow},
           {1, 0x1p62, 1, 0, 3000, RealOverflow},
           {0x1p52, 0x1p52, 1, 3000, 3000, RealOverflow},
           {0x1p20, 1, 0x1p110, 3000, 0, RealOverflow},
           {0x1p-70, 0x1p-70, 57, 1, 1, 0},
       }) {
    SCOPED_TRACE(c.width);
    CellSize cells{RealNum{c.width}, RealNum{c.height}};
    Outcome exact = outcome([&] {
      return testing::literallyBelowSurface({cells.cellWidth, cells.cellHeight}, RealNum{c.tan}, 0, 1, c.columns,
                                            c.rows);
    });
    EXPECT_EQ(exact.code, c.code);
    ColumnRow<int16_t> row(cells, RealNum{c.tan});
    for (int n = 0; n < 9; ++n) row.add(5, 5, c.columns, c.rows);
    row.add(0, 1, c.columns, c.rows);
    for (int n = 0; n < 6; ++n) row.add(7, 5, c.columns, c.rows);
    Counts counts;
    row.check(counts);
  }
}

/// A table for the row-direction sweep of a raster `columns` wide, with lines that descend `rate`
/// rows a column.
struct Table {
  Table(CellSize cellSize, RealNum tan, double rate, int columns) : cellSize(cellSize), tan(tan), columns(columns) {
    lines = std::make_unique<SweepLines<int16_t>>();
    lines->resize(columns, columns);
    for (int n = 1; n <= columns; ++n) {
      lines->lineOffset[static_cast<size_t>(n)] = static_cast<int32_t>(std::lround((n - 1) * rate));
    }
    prepareShelterTable(lines->shelterTable, cellSize, tan, lines->lineOffset.data(), columns);
  }
  const ShelterTable& table() const { return lines->shelterTable; }
  int middle(int columnSteps) const { return lines->lineOffset[static_cast<size_t>(columnSteps + 1)]; }
  CellSize cellSize;
  RealNum tan;
  int columns;
  std::unique_ptr<SweepLines<int16_t>> lines;
};

/// A table of cells of random sizes (square in every fourth trial), the tangent of an accepted
/// angle (0 in every fifth) and lines of a random rate, over up to `most` columns.
Table randomTable(std::mt19937_64& random, int trial, int most) {
  std::uniform_int_distribution<int> angle(0, 890);
  std::uniform_real_distribution<double> rate(0, 1);
  RealNum width = randomReal(random, -4, 12);
  RealNum height = trial % 4 == 0 ? width : randomReal(random, -4, 12);
  RealNum tan = trial % 5 == 0 ? RealNum{} : tangentOfDegrees(RealNum{angle(random) / 10.0});
  int columns = 1 + static_cast<int>(random() % static_cast<uint64_t>(most));
  return Table({width, height}, tan, rate(random), columns);
}

/// The model's drop over the steps, for cells of the table's size.
RealNum literalDropOf(const Table& t, int columns, int rows) {
  return testing::literalDrop({t.cellSize.cellWidth, t.cellSize.cellHeight}, t.tan, columns, rows);
}

void expectSame(Counts& counts, const Table& t, int elevation, int obstacle, int columns, int rows) {
  if (elevation < -32768 || elevation > 32767 || obstacle < -32768 || obstacle > 32767) return;
  auto e = static_cast<int16_t>(elevation);
  auto o = static_cast<int16_t>(obstacle);
  int32_t c = columns;
  int32_t r = rows;
  // For a cell as high as its obstacle or higher no distance is computed: it is never below.
  Outcome exact =
      e >= o ? Outcome{} : outcome([&] { return isBelowSurfaceExactly(t.cellSize, t.tan, e, o, c, r); });
  Outcome fromTable = outcome([&] { return isBelowSurface(t.table(), e, o, c, r); });
  ++counts.compared;
  counts.below += exact.below;
  if (exact.below != fromTable.below || exact.code != fromTable.code) {
    char message[320];
    std::snprintf(message, sizeof message,
                  "cell width %a, cell height %a, tangent %a, elevation %d, obstacle %d, %d columns and %d "
                  "rows away: RealNum gives %d (code %d), the table %d (code %d)",
                  t.cellSize.cellWidth.value, t.cellSize.cellHeight.value, t.tan.value, elevation, obstacle,
                  columns, rows, exact.below, exact.code, fromTable.below, fromTable.code);
    ADD_FAILURE() << message;
  }
}

TEST(ShelterTable, GivesTheClassOfTheRealNumArithmetic) {
  std::mt19937_64 random(0x7ab1e);
  std::uniform_int_distribution<int> elevation(-32768, 32767);
  std::uniform_int_distribution<int> near(-2, 2);
  Counts counts;
  for (int trial = 0; trial < 300; ++trial) {
    Table t = randomTable(random, trial, MaxCells);
    RealNum width = t.cellSize.cellWidth, height = t.cellSize.cellHeight, tan = t.tan;
    std::uniform_int_distribution<int> steps(0, t.columns - 1);
    for (int cell = 0; cell < 200; ++cell) {
      int columnSteps = steps(random);
      int rowSteps = std::max(0, t.middle(columnSteps) + near(random));  // in the table and just beyond it
      int obstacle = elevation(random);
      // Most cells aimed at the surface: the integers around it.
      double u = columnSteps * width.value, v = rowSteps * height.value;
      double surface = obstacle - std::sqrt(u * u + v * v) * tan.value;
      int value = cell % 4 && std::fabs(surface) < 40000 ? static_cast<int>(std::floor(surface)) + near(random)
                                                         : elevation(random);
      expectSame(counts, t, value, obstacle, columnSteps, rowSteps);
    }
  }
  EXPECT_GT(counts.below, counts.compared / 10);
  EXPECT_LT(counts.below, counts.compared * 9 / 10);
}

TEST(ShelterTable, GivesTheClassOfTheModelOnRealNumElevations) {
  // The table's drop in the exact test, against the model's test: cells at the rounded surface and
  // a few places either way, in the table and just beyond it.
  std::mt19937_64 random(0x7ab1e2);
  std::uniform_int_distribution<int> near(-2, 2);
  std::uniform_int_distribution<int> places(-3, 3);
  Counts counts;
  for (int trial = 0; trial < 300; ++trial) {
    Table t = randomTable(random, trial, trial % 3 == 0 ? 40000 : MaxCells);
    RealNum width = t.cellSize.cellWidth, height = t.cellSize.cellHeight, tan = t.tan;
    std::uniform_int_distribution<int> steps(0, t.columns - 1);
    for (int cell = 0; cell < 200; ++cell) {
      int columnSteps = steps(random);
      int rowSteps = std::max(0, t.middle(columnSteps) + near(random));
      RealNum obstacle = randomElevation(random);
      RealNum elevation = randomElevation(random);
      RealResult surface = trySubtract(obstacle, literalDropOf(t, columnSteps, rowSteps));
      if (cell % 4 != 0 && surface.code == 0) {
        elevation = surface.value == RealNum{} ? surface.value : nudged(surface.value, places(random));
      }
      Outcome model = elevation >= obstacle ? Outcome{} : outcome([&] {
        return testing::literallyBelowSurface({width, height}, tan, elevation, obstacle, columnSteps, rowSteps);
      });
      Outcome fromTable =
          outcome([&] { return isBelowSurface(t.table(), elevation, obstacle, columnSteps, rowSteps); });
      ++counts.compared;
      counts.below += model.below;
      ASSERT_TRUE(model.below == fromTable.below && model.code == fromTable.code)
          << std::hexfloat << "cell width " << width.value << ", cell height " << height.value << ", tangent "
          << tan.value << ", elevation " << elevation.value << ", obstacle " << obstacle.value << ", "
          << columnSteps << " columns and " << rowSteps << " rows away: the model gives " << model.below
          << " (code " << model.code << "), the table " << fromTable.below << " (code " << fromTable.code << ")";
    }
  }
  EXPECT_GT(counts.below, counts.compared / 10);
  EXPECT_LT(counts.below, counts.compared * 9 / 10);
}

TEST(ShelterTable, DropsOnAndNextToWholeNumbers) {
  // Steps of a Pythagorean triple make whole drops: the subtraction is exact and the cell on the
  // surface is exposed. One place away in the tangent or the cell size, the drop lies a hair from
  // the whole number, where only RealNum may decide.
  struct Triple {
    int columns, rows, distance;
  };
  Counts counts;
  for (Triple tr : {Triple{3, 4, 5}, {4, 3, 5}, {12, 5, 13}, {15, 8, 17}, {7, 0, 7}, {2388, 1791, 2985}}) {
    double rate = static_cast<double>(tr.rows) / tr.columns;
    for (double size : {1.0, 30.0, 0.25, 12.5}) {
      for (double tan : {0.5, 1.0, 2.0, 0.125}) {
        for (int tDelta : {-1, 0, 1}) {
          for (int wDelta : {-1, 0, 1}) {
            Table t({nudged(RealNum{size}, wDelta), RealNum{size}}, nudged(RealNum{tan}, tDelta), rate, 3000);
            double drop = tr.distance * size * tan;
            for (int obstacle : {32767, 1000, 0, -30000}) {
              auto onSurface = static_cast<int>(std::floor(obstacle - drop));
              for (int value : {onSurface - 1, onSurface, onSurface + 1}) {
                expectSame(counts, t, value, obstacle, tr.columns, tr.rows);
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(counts.compared, 5000);
}

TEST(ShelterTable, NeverDecidesACellWhoseArithmeticEndsTheRun) {
  // Cells so wide that the squares pass the largest RealNum: the table holds no drop for them,
  // a cell not lower than its obstacle is still Exposed without a distance, and a lower cell ends
  // the run with 205 when it is met, not when the table is made.
  Table t({RealNum{0x1p62}, RealNum{1}}, RealNum{1}, 0.5, 3000);
  EXPECT_EQ(outcome([&] { return isBelowSurface(t.table(), 5, 5, 2999, t.middle(2999)); }).code, 0);
  EXPECT_EQ(outcome([&] { return isBelowSurface(t.table(), 0, 1, 2999, t.middle(2999)); }).code, RealOverflow);
  // Cells so small that their squares become 0: every lower cell is Protected.
  Table tiny({RealNum{0x1p-70}, RealNum{0x1p-70}}, RealNum{57}, 0.5, 100);
  EXPECT_TRUE(outcome([&] { return isBelowSurface(tiny.table(), 0, 1, 99, tiny.middle(99)); }).below);
}

}  // namespace
}  // namespace leemap
