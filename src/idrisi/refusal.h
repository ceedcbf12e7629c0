#pragma once
// The refusal of a raster that cannot be processed: the message lines that the run shows before
// it stops. A refusal is no failure: the run ends with status 0.

#include <string>
#include <vector>

namespace leemap {

/// The message lines of a refused raster; empty when the raster is accepted.
using Refusal = std::vector<std::string>;

}  // namespace leemap
