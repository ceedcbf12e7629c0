#pragma once
// The winds of a run from --wind: one direction, a list of them, or ranges of them,
//
//   --wind 200          --wind 0,45,90,SW          --wind 0:360:22.5          --wind 0:90:30,180
//
// a range START:END:STEP giving START, START + STEP, START + 2 x STEP, ... below END. Each direction
// is read as a single --wind reads it (a number of the real form or a compass name); a range's
// directions are worked out in exact decimal from its texts, so that 0:1:0.1 gives ten
// directions, the last 0.9, and each is the direction its decimal text names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/real_num.h"

namespace leemap::tools {

/// The most directions a run takes.
inline constexpr int MostDirections = 3600;

struct WindList {
  std::vector<RealNum> directions;  // in the order given, each once
  std::vector<std::string> notes;   // one for each direction given more than once
};

/// The directions of the text of --wind. A direction given more than once is kept the first time
/// (360, the wind from 0, is dropped when 0 is among them), with a note. Nothing and the reason,
/// one line naming the text, when an item is no direction or no range, or the list holds no
/// direction or more than MostDirections.
std::optional<WindList> windListOfText(std::string_view text, std::string& problem);

/// The same wind: equal directions, or 0 and 360.
bool sameWind(RealNum a, RealNum b);

}  // namespace leemap::tools
