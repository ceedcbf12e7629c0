#include "exposure/sweep_lines.h"

#include <algorithm>
#include <cstring>

#include "exposure/wind_frame.h"

namespace leemap {
namespace {

/// The entries of a window over lines 1 to `lines` that slides from its last place to its first:
/// the window itself and as many places again.
size_t slidingEntries(int32_t lines) { return 2 * (static_cast<size_t>(lines) + 1) + 1; }

}  // namespace

template <SweepElevation Elevation>
SweepLines<Elevation>::SweepLines(int32_t capacity) {
  lineOffset.reserve(static_cast<size_t>(capacity) + 2);
  undecided.reserve(static_cast<size_t>(capacity) + 2);
  obstacleIndex.reserve(slidingEntries(capacity));
  obstacleElevation.reserve(slidingEntries(capacity));
  obstacleOffset.reserve(slidingEntries(capacity));
  shelterTable.reserve(capacity);
}

template <SweepElevation Elevation>
void SweepLines<Elevation>::resize(int32_t offsets, int32_t lines) {
  lineOffset.resize(static_cast<size_t>(offsets) + 2);
  undecided.resize(static_cast<size_t>(lines) + 2);
  obstacleIndex.resize(slidingEntries(lines));
  obstacleElevation.resize(slidingEntries(lines));
  obstacleOffset.resize(slidingEntries(lines));
  lines_ = lines;
  first_ = lines + 1;
}

template <SweepElevation Elevation>
void SweepLines<Elevation>::moveEntries(int32_t from, int32_t to, int32_t count) {
  auto entries = static_cast<size_t>(count);
  std::memmove(obstacleIndex.data() + to, obstacleIndex.data() + from, entries * sizeof(int32_t));
  std::memmove(obstacleElevation.data() + to, obstacleElevation.data() + from, entries * sizeof(Elevation));
  std::memmove(obstacleOffset.data() + to, obstacleOffset.data() + from, entries * sizeof(int32_t));
}

template <SweepElevation Elevation>
void SweepLines<Elevation>::renumberLines(int32_t kept) {
  if (first_ > 0) {
    --first_;
    return;
  }
  // The window is at the front: lines 1 to kept, at entries 1 to kept, move to the end of the
  // arrays, where they are lines 2 to kept + 1 of the window from entry lines + 1.
  moveEntries(1, lines_ + 3, kept);
  first_ = lines_ + 1;
}

template <SweepElevation Elevation>
void SweepLines<Elevation>::renumberTurnedLines(int32_t kept) {
  // The window ends at entry first_ + lines_, and the arrays at entry 2 (lines_ + 1).
  if (first_ < lines_ + 2) {
    ++first_;
    return;
  }
  // The window is at the end: places 2 to kept + 1 move to entries 1 to kept, where they are
  // places 1 to kept of the window from entry 0.
  moveEntries(first_ + 2, 1, kept);
  first_ = 0;
}

template <SweepElevation Elevation>
void SweepLines<Elevation>::renumberLinesBy(int32_t kept, int32_t times) {
  if (first_ < times) {
    // Lines 1 to kept move to the end of the arrays, keeping their numbers, from where the window
    // has room to slide `times` entries.
    moveEntries(first_ + 1, lines_ + 2, kept);
    first_ = lines_ + 1;
  }
  first_ -= times;
}

template <SweepElevation Elevation>
void SweepLines<Elevation>::renumberTurnedLinesBy(int32_t kept, int32_t times) {
  // The window ends at entry first_ + lines_, the arrays at entry 2 (lines_ + 1).
  if (first_ + times > lines_ + 2) {
    // Places 1 to kept move to entries 1 to kept, the window then starting at entry 0, from where
    // it has room to slide `times` entries towards the end.
    moveEntries(first_ + 1, 1, kept);
    first_ = 0;
  }
  first_ += times;
}

template <SweepElevation Elevation>
void computeLineOffsets(SweepLines<Elevation>& lines, int32_t count, RealNum angleDegrees, RealNum along,
                        RealNum across, int32_t first) {
  RealNum slope = tangentOfDegrees(angleDegrees);
  // The offsets before the window are worked out too: each is held to a step of the one before.
  int32_t previous = 0;
  int32_t base = 0;
  for (int32_t n = 1; n < first + count; ++n) {
    RealNum offset = ((realFromLongInt(n - 1) * slope) * along) / across;
    int32_t rounded = roundToLongInt(offset);
    // The choice of sweep makes a line cross at most one row or column a step, and the sweeps
    // index their line arrays by these offsets. Only cells of extreme shape, whose diagonal the
    // threshold states to a few parts in 10^10, can make the rounded offsets step by more; they
    // are held to steps of 0 or 1, which keeps every index in range.
    if (n > 1) rounded = std::clamp(rounded, previous, previous + 1);
    previous = rounded;
    if (n == first) base = rounded;
    if (n >= first) lines.lineOffset[static_cast<size_t>(n - first + 1)] = rounded - base;
  }
  lines.firstOffset = base;
}

template struct SweepLines<int16_t>;
template struct SweepLines<RealNum>;
template void computeLineOffsets(SweepLines<int16_t>&, int32_t, RealNum, RealNum, RealNum, int32_t);
template void computeLineOffsets(SweepLines<RealNum>&, int32_t, RealNum, RealNum, RealNum, int32_t);

}  // namespace leemap
