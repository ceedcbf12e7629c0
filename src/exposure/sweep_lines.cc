#include "exposure/sweep_lines.h"

#include <algorithm>

#include "exposure/wind_frame.h"

namespace leemap {

void computeLineOffsets(SweepLines& lines, int32_t count, RealNum angleDegrees, RealNum along, RealNum across) {
  RealNum slope = tangentOfDegrees(angleDegrees);
  for (int32_t n = 1; n <= count; ++n) {
    RealNum offset = ((realFromLongInt(static_cast<int16_t>(n - 1)) * slope) * along) / across;
    auto rounded = static_cast<int16_t>(roundToLongInt(offset));
    // The choice of sweep makes a line cross at most one row or column a step, and the sweeps
    // index their line arrays by these offsets. Only cells of extreme shape, whose diagonal the
    // threshold states to a few parts in 10^10, can make the rounded offsets step by more (or
    // wrap their 16 bits); they are held to steps of 0 or 1, which keeps every index in range.
    if (n > 1) {
      int16_t previous = lines.lineOffset[static_cast<size_t>(n - 1)];
      rounded = std::clamp(rounded, previous, static_cast<int16_t>(previous + 1));
    }
    lines.lineOffset[static_cast<size_t>(n)] = rounded;
  }
}

}  // namespace leemap
