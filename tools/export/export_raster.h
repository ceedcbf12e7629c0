#pragma once
// A run of leemap-export: a raster that leemap wrote, as a georeferenced class raster.

#include <ostream>

#include "common/tool_status.h"
#include "export/export_command.h"

namespace leemap::tools {

/// Writes the request's raster; notes, warnings and failures go to `err`.
ToolStatus runExport(const ExportRequest& request, std::ostream& err);

}  // namespace leemap::tools
