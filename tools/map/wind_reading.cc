/*
 * Turns the wind direction and inflection angle given as text into degrees, or into a reason that
 * the caller can print. A direction is first looked up in a fixed table of names and, when none
 * fits, goes on to the number check that the inflection angle uses from the start. Nothing is kept
 * between calls, and `problem` is written only when a text is refused.
 */
#include "map/wind_reading.h"

#include <array>
#include <cctype>

#include "common/class_raster.h"
#include "exposure/wind_frame.h"
#include "numeric/number_forms.h"

namespace leemap::tools {
namespace {

struct CompassPoint {
  std::string_view name;
  RealNum direction;
};

// The compass of the program's banner: the sixteen points, and the four whole words.
constexpr std::array<CompassPoint, 20> Compass = {{
    {"N", RealNum{0}},        {"NNE", RealNum{22.5}}, {"NE", RealNum{45}},     {"ENE", RealNum{67.5}},
    {"E", RealNum{90}},       {"ESE", RealNum{112.5}}, {"SE", RealNum{135}},   {"SSE", RealNum{157.5}},
    {"S", RealNum{180}},      {"SSW", RealNum{202.5}}, {"SW", RealNum{225}},   {"WSW", RealNum{247.5}},
    {"W", RealNum{270}},      {"WNW", RealNum{292.5}}, {"NW", RealNum{315}},   {"NNW", RealNum{337.5}},
    {"NORTH", RealNum{0}},    {"EAST", RealNum{90}},   {"SOUTH", RealNum{180}}, {"WEST", RealNum{270}},
}};

// Both bounds belong to the range: with a maximum of 360, 0 and 360 pass and 400 is refused. A
// failPosition of 0 means that the parse found no fault; an empty text is refused whatever the
// parse gives.
std::optional<RealNum> degreesInRange(std::string_view text, RealNum maximum, std::string_view label,
                                      std::string_view what, std::string& problem) {
  RealConversion number = parseRealNum(text);
  if (text.empty() || number.failPosition != 0) {
    problem = std::string(label) + " " + std::string(text) + ": not a number" + std::string(what);
    return std::nullopt;
  }
  if (number.value < RealNum{} || number.value > maximum) {
    problem = std::string(label) + " " + std::string(text) + ": out of range, 0 to " + degreesText(maximum) +
              " degrees";
    return std::nullopt;
  }
  return number.value;
}

}  // namespace

std::optional<RealNum> compassDirection(std::string_view name) {
  std::string upper(name);
  // The table holds capitals, so "nne" becomes "NNE" and gives 22.5. toupper is undefined for a
  // negative char, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const CompassPoint& point : Compass) {
    if (point.name == upper) return point.direction;
  }
  return std::nullopt;
}

std::optional<RealNum> windDirectionOfText(std::string_view text, std::string& problem, std::string_view label) {
  if (std::optional<RealNum> direction = compassDirection(text)) return direction;
  return degreesInRange(text, MaxWindDirection, label, " or a compass name (N, NNE, NE, ... NNW)", problem);
}

std::optional<RealNum> inflectionAngleOfText(std::string_view text, std::string& problem) {
  return degreesInRange(text, MaxInflectionAngle, "--angle", "", problem);
}

}  // namespace leemap::tools
