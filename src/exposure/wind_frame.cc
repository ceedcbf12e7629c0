#include "exposure/wind_frame.h"

#include "driver/console.h"

namespace leemap {
namespace {

/// Asks the question until the answer lies from 0 to `maximum`; no message, just the question.
RealNum askInRange(std::string_view prompt, RealNum maximum) {
  while (true) {
    writeConsolePrompt(prompt);
    RealNum answer = readNumberAnswer();
    if (!(answer < RealNum{} || answer > maximum)) return answer;
  }
}

}  // namespace

void mapWindDirection(WindFrame& frame) {
  RealNum d = frame.windDirection;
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

void readWindFrame(WindFrame& frame) {
  frame.windDirection = askInRange("Wind direction  (0-360 degrees)     ? ", MaxWindDirection);
  mapWindDirection(frame);
  frame.inflectionAngle = askInRange("Inflection angle (0-89 degrees)     ? ", MaxInflectionAngle);
  deriveTanInflection(frame);
}

}  // namespace leemap
