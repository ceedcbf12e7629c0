#include "driver/wind_questions.h"

#include <string_view>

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

WindFrame readWindFrame() {
  RealNum direction = askInRange("Wind direction  (0-360 degrees)     ? ", MaxWindDirection);
  RealNum angle = askInRange("Inflection angle (0-89 degrees)     ? ", MaxInflectionAngle);
  return windFrameOf(direction, angle);
}

}  // namespace leemap
