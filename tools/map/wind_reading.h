#pragma once
// The wind of a run from the command line: the direction the wind comes from, in degrees
// clockwise from north, and the inflection angle, each read as the program reads its answers, or
// the direction as one of the compass names of the program's banner.

#include <optional>
#include <string>
#include <string_view>

#include "numeric/real_num.h"

namespace leemap::tools {

/// The direction of a compass name (N, NNE, ... NNW, North, East, South, West, in any case).
std::optional<RealNum> compassDirection(std::string_view name);

/// A direction from 0 to 360: a number in the real form or a compass name. Nothing and the
/// reason when it is neither, or out of range ("--wind 400: out of range, 0 to 360 degrees", the
/// text behind `label`).
std::optional<RealNum> windDirectionOfText(std::string_view text, std::string& problem,
                                           std::string_view label = "--wind");

/// An inflection angle from 0 to 89 in the real form; nothing and the reason otherwise.
std::optional<RealNum> inflectionAngleOfText(std::string_view text, std::string& problem);

}  // namespace leemap::tools
