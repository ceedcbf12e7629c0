#pragma once
// An elevation raster of any single-band format that GDAL reads, written as the program's input:
// NAME.img (signed 16-bit cells, low byte first, north row first) and NAME.doc.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/tool_status.h"
#include "import/elevation_cells.h"
#include "import/raster_name.h"

namespace leemap::tools {

/// The exit statuses of leemap-import: those of every tool that writes from a raster.
using ImportStatus = ToolStatus;
inline constexpr ImportStatus ImportOk = Written;
inline constexpr ImportStatus ImportUsage = UsageError;
inline constexpr ImportStatus ImportUnreadable = SourceUnreadable;
inline constexpr ImportStatus ImportRefused = SourceRefused;  // a raster the program cannot take or describe
inline constexpr ImportStatus ImportWriteFailed = TargetNotWritten;

struct ImportRequest {
  std::string source;
  RasterTarget target;
  bool writeEnvironment = false;
  bool force = false;                     // existing outputs may be replaced
  std::optional<LinearUnit> sourceUnit;  // the unit of the source's elevations, when the user names it
};

/// Imports the raster; the summary goes to `out`, warnings and the reason of a failure to `err`.
/// The outputs are written beside their targets and renamed into place only when all of them
/// are complete; a source file is never written over, an existing output only with `force`.
ImportStatus importRaster(const ImportRequest& request, std::ostream& out, std::ostream& err);

/// The lines that tell how to bring a raster of the given size within the program's limit with
/// GDAL's own tools: a window cut out, or coarser cells.
std::vector<std::string> sizeAdvice(const std::string& source, int columns, int rows, double cellWidth,
                                    double cellHeight);

}  // namespace leemap::tools
