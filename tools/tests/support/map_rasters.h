#pragma once
// What the tests of leemap-map share: a rough terrain to map, and the files a run left behind.

#include <string>
#include <vector>

#include "support/gdal_rasters.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {

/// Rough terrain of whole elevations: long swells, short ridges and a scatter of steps, so that
/// every wind finds sheltered and exposed cells along every line.
std::vector<double> terrain(int columns, int rows, double scale = 1, double base = 100);

/// The raster with the terrain as its values.
SourceRaster terrainRaster(SourceRaster raster, double scale = 1, double base = 100);

/// The temporary files and folders of runs that stand in a folder (.leemap-...).
std::vector<std::string> leftovers(const TempFolder& folder);

/// Runs `program` in the folder and sends it `signal` as soon as a temporary file whose path ends
/// in `waitFor` ("/new/out.tif", "/planes") stands there, the run well under way; the run must end by that signal and leave
/// the folder as it was.
void expectBreakOffLeavesTheFolder(const TempFolder& folder, const std::string& program,
                                   const std::vector<std::string>& arguments, const std::string& waitFor, int signal);

}  // namespace leemap::tools::testing
