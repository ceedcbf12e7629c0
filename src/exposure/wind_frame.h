#pragma once
// The wind as the sweeps see it.
//
// Every wind direction is reduced to wind from the upper left of the grid by choosing the order
// in which rows and columns are processed; the direction is then restated as seen in that order:
//
//            processing column 1 -> columns
//   row 1   +-------------------------+      mapped 270: wind along the rows from column 1
//     |     | \  wind from the upper  |      mapped 360: wind along the columns from row 1
//     v     |   \  left, mapped 270   |      between: from the corner of row 1 and column 1
//   rows    |     \  to 360           |
//           +-------------------------+
//
//   direction d          rowsTopDown  columnsLeftToRight  mapped      the grid as the sweeps see it
//   0 <= d <= 90         set          clear               360 - d     mirrored left to right
//   90 < d < 180         clear        clear               d + 180     turned through 180 degrees
//   180 <= d < 270       clear        set                 540 - d     mirrored top to bottom
//   270 <= d <= 360      set          set                 d           unchanged

#include "numeric/real_num.h"

namespace leemap {

struct WindFrame {
  RealNum windDirection;    // as entered: degrees clockwise from north, where the wind comes from
  RealNum inflectionAngle;  // as entered, degrees
  RealNum mappedDirection;  // 270 to 360, in processing order
  RealNum tanInflection;
  bool rowsTopDown = true;  // processing row 1 is the top row; else the bottom row
  bool columnsLeftToRight = true;  // processing column 1 is the leftmost; else the rightmost
};

/// The largest wind direction and inflection angle; both start at 0.
inline constexpr RealNum MaxWindDirection{360};
inline constexpr RealNum MaxInflectionAngle{89};

/// Sets the processing order and the mapped direction from `windDirection`, in 0 to 360.
void mapWindDirection(WindFrame& frame);

/// Sets `tanInflection` from `inflectionAngle`: sine over cosine of the angle in radians.
void deriveTanInflection(WindFrame& frame);

/// The tangent of an angle in degrees as the sweeps compute it: (angle x pi) / 180 in radians,
/// its cosine first, then its sine, and their quotient.
RealNum tangentOfDegrees(RealNum degrees);

/// The frame of a wind direction from 0 to 360 and an inflection angle from 0 to 89: the processing
/// order and the mapped direction of the direction, then the tangent of the angle.
WindFrame windFrameOf(RealNum windDirection, RealNum inflectionAngle);

}  // namespace leemap
