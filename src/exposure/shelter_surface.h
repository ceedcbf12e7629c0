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
// without the square root: the square of the drop against the square of the height
// of the cell below its obstacle, widened by a margin. Only a cell within the margin is decided
// in RealNum. The shortcut is taken only where the cell sizes and the tangent keep every RealNum
// step of the test clear of overflow and of the flush to zero, so it never hides a failure that
// RealNum would raise.
//
// Why the margin suffices: the RealNum drop differs from the exact drop by at most 2^-37 of
// itself (seven roundings of at most 2^-40, the square root halving those before it), the
// subtraction from the obstacle rounds by at most 2^-40 of its result, and the double drop is
// good to 2^-50. Heights below the obstacle are whole numbers up to 65535 and obstacles at most
// 32768 in magnitude. Where the drop is below twice the height, the two classes can therefore
// differ only within 2^-36 x (2 x 65535 + 32768) < 2.5e-6 of the surface, far inside the margin
// of 2^-12; a drop beyond twice the height is exposed by a gap of at least half the drop.

#include <cstdint>
#include <optional>

#include "idrisi/raster_doc.h"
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

/// How far from the surface, in elevation units, the double comparison leaves a cell to RealNum.
inline constexpr double ShortcutMargin = 0x1p-12;

ShelterTest prepareShelterTest(const CellSize& cellSize, RealNum tanInflection);

/// The drop over the steps between a cell and its obstacle in RealNum, or the failure of the first
/// step that fails.
struct Drop {
  RealNum drop;
  std::optional<Failure> failure;
};
Drop tryDrop(const CellSize& cellSize, RealNum tanInflection, int16_t columnSteps, int16_t rowSteps);

/// The test in RealNum arithmetic alone, exactly as the sweeps state it; a failing step ends the run.
bool isBelowSurfaceExactly(const CellSize& cellSize, RealNum tanInflection, int16_t elevation,
                           int16_t obstacleElevation, int16_t columnSteps, int16_t rowSteps);
inline bool isBelowSurfaceExactly(const ShelterTest& test, int16_t elevation, int16_t obstacleElevation,
                                  int16_t columnSteps, int16_t rowSteps) {
  return isBelowSurfaceExactly({test.cellWidth, test.cellHeight}, test.tanInflection, elevation, obstacleElevation,
                               columnSteps, rowSteps);
}

/// What the double comparison makes of a cell.
enum ShelterVerdict : uint8_t {
  ClearlyExposed = 0,
  ClearlyProtected = 1,
  Undecided = 2,
};

/// The double comparison for a cell `height` below its obstacle (0 or less: not lower, Exposed).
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

/// Whether a cell is Protected: lower than its obstacle and strictly below the surface; the
/// test for one cell that the column-direction sweep makes for a row at a time. The distance test
/// is made only for a cell lower than its obstacle.
inline bool isBelowSurface(const ShelterTest& test, int16_t elevation, int16_t obstacleElevation,
                           int16_t columnSteps, int16_t rowSteps) {
  if (test.shortcut) {
    ShelterVerdict verdict = quickShelterVerdict(test.widthDropSquared, test.heightDropSquared,
                                                 obstacleElevation - elevation, columnSteps, rowSteps);
    if (verdict != Undecided) [[likely]]
      return verdict == ClearlyProtected;
  }
  return elevation < obstacleElevation &&
         isBelowSurfaceExactly(test, elevation, obstacleElevation, columnSteps, rowSteps);
}

}  // namespace leemap
