#pragma once
// The distance test of the sweeps: whether a cell lower than the obstacle of its line lies
// strictly below the sheltering surface that descends from the obstacle's top downwind,
//
//   elevation < obstacleElevation - sqrt(u x u + v x v) x tanInflection,
//   u = columnSteps x cellWidth,  v = rowSteps x cellHeight,
//
// every operation in RealNum and in this order. The class must be exactly the one that RealNum
// arithmetic gives. Most cells lie far from the surface, so the column-direction sweep, whose
// cells of a row all lie on lines of their own, first compares a whole row in double arithmetic
// without the square root: the square of the drop against the square of the height of the cell
// below its obstacle, widened by a margin; the row-direction blocks of RealNum elevations compare
// the cells of a column across their rows the same way. Only a cell within the margin is decided
// in RealNum.
// The shortcut is taken only where the cell sizes and the tangent keep every RealNum step of the
// drop clear of overflow and of the flush to zero for as many steps as the raster has rows or
// columns, so it never hides a failure that RealNum would raise.
//
// The RealNum drop differs from the exact drop d by at most 2^-37 of it (seven roundings of at
// most 2^-40, the square root halving those before it), and the subtraction from the obstacle
// rounds by at most 2^-40 of its result. The double drop squared is good to 2^-50.
//
// Why the margin suffices for whole 16-bit elevations: heights below the obstacle are whole
// numbers up to 65535 and obstacles at most 32768 in magnitude. Where the drop is below twice the
// height, the two classes can therefore differ only within 2^-36 x (2 x 65535 + 32768) < 2.5e-6
// of the surface, far inside the margin of 2^-12; a drop beyond twice the height is exposed by a
// gap of at least half the drop.
//
// Why the margins suffice for RealNum elevations, whose heights may be of any size: with
// h = obstacle - elevation > 0, the subtraction obstacle - drop rounds by at most
// m = 2^-40 (|obstacle| + drop), or by less than 2^-128 where its result is flushed to 0. So
// RealNum finds the cell Protected where drop < h - m - 2^-128, and Exposed where drop >= h + m +
// 2^-128; in terms of d, where d < (h - 2^-40 |obstacle| - 2^-128)(1 - 2^-36) and where d > (h +
// 2^-40 |obstacle| + 2^-128)(1 + 2^-36). Much less will not do: the drop's roundings alone reach
// 2^-38 of it, and a few places from the rounded surface the property test finds a share of 2^-39
// of the height, 2^-41 of the obstacle's magnitude or a least margin of 2^-129 wrong. The double
// comparison takes the share 2^-30 of h, and the margin 2^-32 |obstacle| + 2^-120: the excess,
// more than 2^-31 of h, lies far beyond all the double roundings together (the drop squared to
// 2^-50, the height to 2^-53, and 2^-53 in each step of the bounds), so each of its decisions
// implies the RealNum one. A cell without data leaves the lowest obstacle, which no cell is lower
// than: the comparison finds every cell after it Exposed. Nor can the subtraction overflow where
// the shortcut is taken: the drop is at most 2^83 there (see prepareShelterTest), below half the
// last place of the largest RealNums, 2^86.

#include <cmath>
#include <cstdint>
#include <optional>

#include "exposure/model_grid.h"
#include "numeric/real_num.h"

namespace leemap {

struct ShelterTest {
  RealNum cellWidth;
  RealNum cellHeight;
  RealNum tanInflection;
  bool shortcut = false;         // the double comparison may decide
  double widthDropSquared = 0;   // (cellWidth x tanInflection)^2
  double heightDropSquared = 0;  // (cellHeight x tanInflection)^2
};

/// How far from the surface, in elevation units, the double comparison leaves a cell of whole
/// 16-bit elevation to RealNum.
inline constexpr double ShortcutMargin = 0x1p-12;

/// For RealNum elevations: the share of the height, the share of the obstacle's magnitude and the
/// least margin within which the double comparison leaves a cell to RealNum.
inline constexpr double RealShortcutShare = 0x1p-30;
inline constexpr double RealShortcutObstacleShare = 0x1p-32;
inline constexpr double RealShortcutLeastMargin = 0x1p-120;

/// The test for cells up to `steps` rows and columns away from their obstacles.
ShelterTest prepareShelterTest(const CellSize& cellSize, RealNum tanInflection, int32_t steps);

/// The drop over the steps between a cell and its obstacle in RealNum, with the horizontal
/// distance it descends over, sqrt(u x u + v x v); or the failure of the first step that fails.
struct Drop {
  RealNum drop;
  RealNum distance;
  std::optional<Failure> failure;
};
Drop tryDrop(const CellSize& cellSize, RealNum tanInflection, int32_t columnSteps, int32_t rowSteps);

/// The test in RealNum arithmetic alone, exactly as the sweeps state it; a failing step ends the run.
bool isBelowSurfaceExactly(const CellSize& cellSize, RealNum tanInflection, RealNum elevation,
                           RealNum obstacleElevation, int32_t columnSteps, int32_t rowSteps);
inline bool isBelowSurfaceExactly(const CellSize& cellSize, RealNum tanInflection, int16_t elevation,
                                  int16_t obstacleElevation, int32_t columnSteps, int32_t rowSteps) {
  return isBelowSurfaceExactly(cellSize, tanInflection, realFromLongInt(elevation), realFromLongInt(obstacleElevation),
                               columnSteps, rowSteps);
}
template <typename Elevation>
bool isBelowSurfaceExactly(const ShelterTest& test, Elevation elevation, Elevation obstacleElevation,
                           int32_t columnSteps, int32_t rowSteps) {
  return isBelowSurfaceExactly({test.cellWidth, test.cellHeight}, test.tanInflection, elevation, obstacleElevation,
                               columnSteps, rowSteps);
}

/// What the double comparison makes of a cell.
enum ShelterVerdict : uint8_t {
  ClearlyExposed = 0,
  ClearlyProtected = 1,
  Undecided = 2,
};

/// The double comparison for a cell of whole elevation `height` below its obstacle (0 or less:
/// not lower, Exposed).
inline ShelterVerdict quickShelterVerdict(double widthDropSquared, double heightDropSquared, int32_t height,
                                          int32_t columnSteps, int32_t rowSteps) {
  double columns = columnSteps;
  double rows = rowSteps;
  double dropSquared = columns * columns * widthDropSquared + rows * rows * heightDropSquared;
  double clearlyBelow = height - ShortcutMargin;
  double clearlyAbove = height + ShortcutMargin;
  int32_t lower = height > 0;
  int32_t below = lower & (dropSquared < clearlyBelow * clearlyBelow);
  int32_t undecided = lower & !below & !(dropSquared > clearlyAbove * clearlyAbove);
  return static_cast<ShelterVerdict>(below | (undecided << 1));
}

/// The double comparison for a cell of RealNum elevation on a line whose obstacle is
/// `obstacleElevation` (a cell not lower: Exposed).
inline ShelterVerdict quickShelterVerdict(double widthDropSquared, double heightDropSquared, double elevation,
                                          double obstacleElevation, int32_t columnSteps, int32_t rowSteps) {
  double columns = columnSteps;
  double rows = rowSteps;
  double dropSquared = columns * columns * widthDropSquared + rows * rows * heightDropSquared;
  double height = obstacleElevation - elevation;
  double margin = RealShortcutObstacleShare * std::fabs(obstacleElevation) + RealShortcutLeastMargin;
  double clearlyBelow = height * (1 - RealShortcutShare) - margin;
  double clearlyAbove = height * (1 + RealShortcutShare) + margin;
  int32_t lower = obstacleElevation > elevation;
  int32_t notLower = obstacleElevation <= elevation;
  int32_t below = lower & (clearlyBelow > 0) & (dropSquared < clearlyBelow * clearlyBelow);
  int32_t above = notLower | (dropSquared > clearlyAbove * clearlyAbove);
  int32_t undecided = !below & !above;
  return static_cast<ShelterVerdict>(below | (undecided << 1));
}

/// The single-precision pre-filter of both sweeps for cells of whole 16-bit elevation: a float
/// comparison, eight or sixteen cells a step, that decides a cell only where its decision implies
/// the RealNum one. Every cell it leaves undecided goes on to the exact paths.
//
// What RealNum decides: with d the exact drop (from the RealNum cell sizes and tangent) and g =
// obstacle - elevation a whole height of 1 to 65535, the RealNum drop lies within 2^-37 d of d,
// and obstacle - drop is rounded by at most 2^-40 of its magnitude (at most |obstacle| + drop),
// or flushed to 0 from below 2^-128. Where d < g - 2^-19, obstacle - drop therefore exceeds the
// elevation by more than 2^-19 - 2^-37 x 65535 - 2^-40 x 98303 - 2^-128 > 0: Protected. Where
// g + 2^-19 < d <= 2^17, it falls short of the elevation by more than 2^-19 - 2^-37 x 2^17 -
// 2^-40 x 163840 - 2^-128 > 0, and where d > 2^17 > 2g by at least d/2 - 2^-37 d, far beyond
// the rounding: Exposed. In squares, as g >= 1: d^2 < g^2 (1 - 2^-18) <= (g - 2^-19)^2 gives
// Protected, and d^2 > g^2 (1 + 2^-18 + 2^-38) >= (g + 2^-19)^2 gives Exposed.
//
// What the floats compute: W and H, the doubles widthDropSquared and heightDropSquared, each lie
// within 2^-51 of (cellWidth x tan)^2 and (cellHeight x tan)^2 (three double roundings), so
// D = c^2 W + r^2 H, with c and r the steps, lies within 2^-51 of d^2. The float comparison takes
// w = fl(W) and h = fl(H) (each off by at most u = 2^-24 of itself), c and r exactly (below 2^24),
// and computes df = fl(fl(fl(c c) w) + fl(fl(r r) h)): each term off by at most (1 + u)^3 - 1
// and their sum, of two terms of one sign, by at most (1 + u)^4 - 1, so df lies within 2^-21.8
// of d^2. The height g is a float without rounding, and its square q = fl(g |g|) lies within u
// of g^2 where g > 0. The bounds are lo = fl(q (1 - 2^-17)) and hi = fl(q (1 + 2^-17)), so
//   df < lo  gives  d^2 < g^2 (1 - 2^-17)(1 + u)^2 / (1 - 2^-21.8) < g^2 (1 - 2^-17 + 2^-21.2)
//            < g^2 (1 - 2^-18):  Protected, as RealNum finds it;
//   df >= hi gives  d^2 >= g^2 (1 + 2^-17)(1 - u)^2 / (1 + 2^-21.8) > g^2 (1 + 2^-17 - 2^-21.2)
//            > g^2 (1 + 2^-18 + 2^-38):  Exposed, as RealNum finds it.
// A cell not lower than its obstacle (g of 0 or less) is Exposed without a distance in RealNum.
// The square signed as g decides it without a test of g's sign: where g is 0 or less, q and both
// bounds are 0 or less, and df, a sum of products of numbers not below 0, is not below 0, so
// df >= hi (Exposed) and not df < lo.
// The pre-filter is used only where the exact test cannot fail (ShelterTest::shortcut) and where
// no float step leaves the normal range: W and H are 0 or within 2^-100 to 2^100, and the steps
// so few that every product stays below 2^125, so that each rounding is the relative one above
// and none is a flush to zero or an overflow.
struct FloatShelterTest {
  bool usable = false;  // the pre-filter may decide
  float widthDropSquared = 0;
  float heightDropSquared = 0;
};

/// The share of the squared height within which the float comparison leaves a cell to the exact
/// paths.
inline constexpr float FloatShortcutShare = 0x1p-17f;

/// The pre-filter for cells up to `steps` rows and columns away from their obstacles.
FloatShelterTest prepareFloatShelterTest(const ShelterTest& test, int32_t steps);

/// The float comparison for a cell of whole elevation `height` below its obstacle (0 or less:
/// not lower, Exposed).
[[gnu::always_inline]] inline ShelterVerdict quickFloatVerdict(float widthDropSquared, float heightDropSquared,
                                                               int32_t height, int32_t columnSteps,
                                                               int32_t rowSteps) {
  auto columns = static_cast<float>(columnSteps);
  auto rows = static_cast<float>(rowSteps);
  float dropSquared = columns * columns * widthDropSquared + rows * rows * heightDropSquared;
  auto whole = static_cast<float>(height);
  float heightSquared = whole * std::fabs(whole);  // signed as the height
  float belowSquared = heightSquared * (1 - FloatShortcutShare);
  float aboveSquared = heightSquared * (1 + FloatShortcutShare);
  int32_t below = dropSquared < belowSquared;
  int32_t undecided = !below & (dropSquared < aboveSquared);
  return static_cast<ShelterVerdict>(below | (undecided << 1));
}

}  // namespace leemap
