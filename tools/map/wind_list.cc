/*
 * Turns the text of --wind into a list of distinct directions. The text is cut at its commas; an
 * item with a colon is expanded as a range, the others are read as single directions, and all land
 * in one vector in the order given. A last walk over that vector drops repeats and writes the
 * notes. Ranges are stepped in decimal digit strings rather than in RealNum, so no rounding builds
 * up from one direction to the next. The first problem met ends the reading, and no partial list
 * is returned.
 */
#include "map/wind_list.h"

#include <algorithm>

#include "common/class_raster.h"
#include "exposure/wind_frame.h"
#include "map/wind_reading.h"
#include "numeric/number_forms.h"

namespace leemap::tools {
namespace {

/// A non-negative decimal number, digits x 10^exponent, exactly: no leading zeros, and no digits
/// at all for 0.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// Trailing zeros stay, so one value can have several forms: 900 x 10^-1 and 90 x 10^0 are both 90.
// Compare values through below, not member by member.
Decimal normalized(std::string digits, int exponent) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return {};
  return {digits.substr(first), exponent};
}

/// The exact value of a text of the real form (blanks in front, a sign, digits with a point, an
/// exponent); nothing for a value below 0.
std::optional<Decimal> decimalOfText(std::string_view text) {
  // The characters are not checked here: callers first pass the text through the parser of
  // directions or of numbers.
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  bool negative = text[at] == '-';
  if (text[at] == '-' || text[at] == '+') ++at;
  std::size_t mark = text.find_first_of("eE", at);
  std::string_view mantissa = text.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at);
  std::size_t point = mantissa.find('.');
  std::string digits(mantissa.substr(0, point));
  int exponent = 0;
  if (point != std::string_view::npos) {
    std::string_view fraction = mantissa.substr(point + 1);
    digits.append(fraction);
    // Each digit after the point lowers the exponent by one: "22.50" becomes 2250 x 10^-2, and
    // "1.5e1" becomes 15 x 10^0 once its power is added.
    exponent = -static_cast<int>(fraction.size());
  }
  if (mark != std::string_view::npos) {
    std::optional<int32_t> power = parseIntegerForm(text.substr(mark + 1));
    if (!power) return std::nullopt;
    exponent += *power;
  }
  Decimal value = normalized(std::move(digits), exponent);
  // The sign is judged after the zeros are stripped, so "-0" passes as 0.
  if (negative && !value.digits.empty()) return std::nullopt;
  return value;
}

/// Both numbers' digits to the lower of their exponents, and that exponent.
int aligned(const Decimal& a, const Decimal& b, std::string& aDigits, std::string& bDigits) {
  // The lower exponent lets both be whole numbers of the same unit without losing a digit: 90 and
  // 22.5 become 900 and 225 at exponent -1.
  int exponent = std::min(a.exponent, b.exponent);
  aDigits = a.digits + std::string(static_cast<std::size_t>(a.exponent - exponent), '0');
  bDigits = b.digits + std::string(static_cast<std::size_t>(b.exponent - exponent), '0');
  return exponent;
}

Decimal sum(const Decimal& a, const Decimal& b) {
  if (a.digits.empty()) return b;
  if (b.digits.empty()) return a;
  std::string x, y;
  int exponent = aligned(a, b, x, y);
  if (x.size() < y.size()) std::swap(x, y);
  y.insert(0, x.size() - y.size(), '0');
  // One place more than the longer number, for a last carry; normalized drops it when it stays 0.
  // 67.5 + 22.5 adds 675 and 225 to "0900", which becomes 900 x 10^-1.
  std::string digits(x.size() + 1, '0');
  int carry = 0;
  for (std::size_t i = x.size(); i-- > 0;) {
    int digit = (x[i] - '0') + (y[i] - '0') + carry;
    digits[i + 1] = static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  digits[0] = static_cast<char>('0' + carry);
  return normalized(std::move(digits), exponent);
}

bool below(const Decimal& a, const Decimal& b) {
  // Zero has no digits to align: it is below any number but itself, and nothing is below it.
  if (a.digits.empty() || b.digits.empty()) return !b.digits.empty();
  std::string x, y;
  aligned(a, b, x, y);
  // Without leading zeros the longer text is the larger number, and at equal length the order of
  // the characters is that of the values.
  return x.size() != y.size() ? x.size() < y.size() : x < y;
}

/// The plain text of the number, "337.5", "0.001", "90": a text of the real form of exactly its value.
std::string plainText(const Decimal& value) {
  if (value.digits.empty()) return "0";
  if (value.exponent >= 0) return value.digits + std::string(static_cast<std::size_t>(value.exponent), '0');
  auto decimals = static_cast<std::size_t>(-value.exponent);
  std::string digits = value.digits;
  // Leaves at least one digit before the point: 1 x 10^-3 is padded to "0001" and then becomes
  // "0.001".
  if (digits.size() <= decimals) digits.insert(0, decimals - digits.size() + 1, '0');
  digits.insert(digits.size() - decimals, ".");
  return digits;
}

/// A bound of a range: a direction as --wind reads it, and its exact value.
std::optional<Decimal> rangeBound(std::string_view text, std::string_view label, std::string& problem) {
  // Called first for its check and its reason in `problem`; the value it returns is not used, as
  // the bound must come from the text itself.
  std::optional<RealNum> direction = windDirectionOfText(text, problem, label);
  if (!direction) return std::nullopt;
  // A compass name stands for its degrees, each of them a short exact decimal.
  std::optional<RealNum> compass = compassDirection(text);
  return decimalOfText(compass ? degreesText(*compass) : std::string(text));
}

/// The directions of a range START:END:STEP, appended to `directions`.
bool takeRange(std::string_view item, std::vector<RealNum>& directions, std::string& problem) {
  std::string label = "--wind " + std::string(item) + ":";
  std::size_t first = item.find(':'), second = item.find(':', first + 1);
  if (second == std::string_view::npos || item.find(':', second + 1) != std::string_view::npos) {
    problem = label + " a range is START:END:STEP";
    return false;
  }
  std::string_view startText = item.substr(0, first), endText = item.substr(first + 1, second - first - 1),
                   stepText = item.substr(second + 1);
  std::optional<Decimal> start = rangeBound(startText, label + " its start", problem);
  if (!start) return false;
  std::optional<Decimal> end = rangeBound(endText, label + " its end", problem);
  if (!end) return false;
  RealConversion stepNumber = parseRealNum(stepText);
  std::optional<Decimal> step = stepText.empty() || stepNumber.failPosition != 0 ? std::nullopt : decimalOfText(stepText);
  // A step of 0 has no digits and is refused, since adding it would never bring a direction nearer
  // the end.
  if (!step || step->digits.empty()) {
    problem = label + " its step " + std::string(stepText) + " is not a number above 0";
    return false;
  }
  // An end equal to the start is refused too, so an accepted range gives at least one direction.
  if (!below(*start, *end)) {
    problem = label + " its end " + std::string(endText) + " is not beyond its start " + std::string(startText);
    return false;
  }
  int count = 0;
  // The end itself is left out: 0:360:22.5 gives 16 directions, 0 to 337.5.
  for (Decimal direction = *start; below(direction, *end); direction = sum(direction, *step)) {
    // Checked before each direction is added, so 0:360:0.1 with its 3600 directions still passes.
    // This counts one range; windListOfText checks the whole list.
    if (++count > MostDirections) {
      problem = label + " it gives more than " + std::to_string(MostDirections) + " directions";
      return false;
    }
    // Below the end, so within 0 to 360: read as --wind reads it, it is a direction.
    directions.push_back(*windDirectionOfText(plainText(direction), problem));
  }
  return true;
}

}  // namespace

bool sameWind(RealNum a, RealNum b) {
  // 360 is folded onto 0 on both sides, so the order of the arguments does not matter.
  auto turned = [](RealNum direction) { return direction == MaxWindDirection ? RealNum{} : direction; };
  return turned(a) == turned(b);
}

std::optional<WindList> windListOfText(std::string_view text, std::string& problem) {
  std::vector<RealNum> given;
  for (std::size_t start = 0;;) {
    std::size_t comma = text.find(',', start);
    std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Refuses "0,,90" and "0,"; a wholly empty text has no comma and goes on to
    // windDirectionOfText as a single item.
    if (item.empty() && text.find(',') != std::string_view::npos) {
      problem = "--wind " + std::string(text) + ": a direction of the list is empty";
      return std::nullopt;
    }
    if (item.find(':') != std::string_view::npos) {
      if (!takeRange(item, given, problem)) return std::nullopt;
    } else {
      std::optional<RealNum> direction = windDirectionOfText(item, problem);
      if (!direction) return std::nullopt;
      given.push_back(*direction);
    }
    if (comma == std::string_view::npos) break;
    // After a trailing comma this equals the length of the text, which substr allows: it gives an
    // empty item, refused above.
    start = comma + 1;
  }

  WindList list;
  // Looked up before the walk, because a 360 may stand ahead of the 0 that replaces it:
  // "360,90,0,90" keeps 90 and 0, with a note for 360 and one for 90.
  bool fromNorth = std::find(given.begin(), given.end(), RealNum{}) != given.end();
  std::vector<RealNum> noted;
  for (RealNum direction : given) {
    // 360 gives way to 0, wherever it stands; any other direction is kept where it first stands.
    bool repeated = fromNorth && direction == MaxWindDirection
                        ? true
                        : std::find(list.directions.begin(), list.directions.end(), direction) != list.directions.end();
    if (!repeated) {
      list.directions.push_back(direction);
      continue;
    }
    // A direction given three times or more still gets a single note.
    if (std::find(noted.begin(), noted.end(), direction) != noted.end()) continue;
    noted.push_back(direction);
    list.notes.push_back(direction == MaxWindDirection
                             ? "--wind gives 360 degrees, the wind from 0 degrees, which it also gives: its band is 0's"
                             : "--wind gives " + degreesText(direction) + " degrees more than once: it has one band");
  }
  // Counted once repeats are dropped, so overlapping ranges may together give more than the limit
  // and still pass.
  if (list.directions.size() > static_cast<std::size_t>(MostDirections)) {
    problem = "--wind " + std::string(text) + ": more than " + std::to_string(MostDirections) + " directions";
    return std::nullopt;
  }
  return list;
}

}  // namespace leemap::tools
