#pragma once
// Elevations as the program's input image holds them: signed 16-bit whole numbers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace leemap::tools {

/// The cell value that marks a cell without data, written as the documentation's flag value.
inline constexpr int NoDataFlag = -32768;
inline constexpr int LowestCell = -32768;
inline constexpr int HighestCell = 32767;

/// An elevation as a whole number: the nearest one, halves away from zero, held to the range
/// lowest to highest; `clamped` when the rounded value lay outside it.
struct WholeCell {
  int16_t value = 0;
  bool clamped = false;
};
WholeCell wholeCell(double elevation, int lowest, int highest);

/// The units of length that the program's documentation names.
enum class LengthUnit { Metre, Foot };

/// The documentation's name of the unit: "m" or "ft".
std::string_view unitName(LengthUnit unit);

/// The unit that a band's unit type names ("m", "metre", "meters", "ft", "foot", "US survey
/// foot", ... in any case), or nothing when it names neither.
std::optional<LengthUnit> unitOfName(std::string_view name);

/// The unit of a reference system's linear unit given in metres (1, 0.3048, 0.3048006...).
std::optional<LengthUnit> unitOfLength(double metres);

/// The factor that turns lengths in `from` into lengths in `to`.
double unitFactor(LengthUnit from, LengthUnit to);

}  // namespace leemap::tools
