#pragma once
// A run of leemap-map: the exposure map of one elevation raster for each of its winds, or the
// sheltered shares of a wind rose, from SRC to DST.

#include <ostream>

#include "common/tool_status.h"
#include "map/map_command.h"

namespace leemap::tools {

/// Writes the exposure map of the request; notes, warnings, failures and progress go to `err`.
ToolStatus runExposureMap(const MapRequest& request, std::ostream& err);

}  // namespace leemap::tools
