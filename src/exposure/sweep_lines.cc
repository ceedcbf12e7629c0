#include "exposure/sweep_lines.h"

#include "exposure/wind_frame.h"

namespace leemap {

void computeLineOffsets(SweepLines& lines, int32_t count, RealNum angleDegrees, RealNum along, RealNum across) {
  RealNum slope = tangentOfDegrees(angleDegrees);
  for (int32_t n = 1; n <= count; ++n) {
    RealNum offset = ((realFromLongInt(static_cast<int16_t>(n - 1)) * slope) * along) / across;
    lines.lineOffset[static_cast<size_t>(n)] = static_cast<int16_t>(roundToLongInt(offset));
  }
}

}  // namespace leemap
