/*
 * Turns an entered wind direction and inflection angle into the processing order, mapped direction
 * and tangent; windFrameOf stores each entered value before the step that reads it from the frame.
 */
#include "exposure/wind_frame.h"

namespace leemap {

void mapWindDirection(WindFrame& frame) {
  RealNum d = frame.windDirection;
  // Exactly 90 belongs here and maps to 270, while exactly 180 falls to the third branch and maps
  // to 360.
  if (d <= RealNum{90}) {
    frame.rowsTopDown = true;
    frame.columnsLeftToRight = false;
    frame.mappedDirection = RealNum{360} - d;
  } else if (d < RealNum{180}) {
    frame.rowsTopDown = false;
    frame.columnsLeftToRight = false;
    frame.mappedDirection = d + RealNum{180};
  } else if (d < RealNum{270}) {
    frame.rowsTopDown = false;
    frame.columnsLeftToRight = true;
    // A wind from 225 becomes 540 - 225 = 315.
    frame.mappedDirection = RealNum{540} - d;
  } else {
    frame.rowsTopDown = true;
    frame.columnsLeftToRight = true;
    frame.mappedDirection = d;
  }
}

RealNum tangentOfDegrees(RealNum degrees) {
  RealNum radians = (degrees * Pi) / RealNum{180};
  RealNum cos = cosine(radians);
  RealNum sin = sine(radians);
  return sin / cos;
}

void deriveTanInflection(WindFrame& frame) { frame.tanInflection = tangentOfDegrees(frame.inflectionAngle); }

WindFrame windFrameOf(RealNum windDirection, RealNum inflectionAngle) {
  WindFrame frame;
  frame.windDirection = windDirection;
  mapWindDirection(frame);
  frame.inflectionAngle = inflectionAngle;
  deriveTanInflection(frame);
  return frame;
}

}  // namespace leemap
