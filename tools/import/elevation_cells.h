#pragma once
// Elevations as the program's input image holds them: signed 16-bit whole numbers, in the units
// that its documentation names.

#include <cstdint>
#include <string_view>

#include "common/linear_units.h"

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

/// The documentation's name of the unit: "m", or "ft" for either foot.
std::string_view unitName(LinearUnit unit);

/// The unit in messages: "m", "ft" or "US survey ft".
std::string_view messageName(LinearUnit unit);

/// The factor that turns lengths in `from` into lengths in `to`.
double unitFactor(LinearUnit from, LinearUnit to);

}  // namespace leemap::tools
