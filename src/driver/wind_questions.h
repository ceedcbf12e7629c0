#pragma once
// The two wind questions of the dialogue.

#include "exposure/wind_frame.h"

namespace leemap {

/// Asks for the wind direction and then for the inflection angle, each again until its answer is
/// in range, and gives the wind frame of the two answers.
WindFrame readWindFrame();

}  // namespace leemap
