// leemap-export: a raster that leemap wrote, as a georeferenced GDAL raster.

#include <gdal.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "common/gdal_formats.h"
#include "export/export_command.h"
#include "export/export_raster.h"

// Answers GDAL's own options first, then whatever else needs no run, and only then exports. The
// argument views point into argv, which lasts as long as the process. The drivers are destroyed
// after runExport has returned and its local datasets are closed.
int main(int argc, char** argv) {
  using namespace leemap::tools;
  ExportCommand command = parseExportCommand(std::vector<std::string_view>(argv + 1, argv + argc));
  if (std::optional<int> status = answerGdalOptions(command.line, std::cout)) return *status;
  if (std::optional<int> status =
          answerWithoutRun(command.line, "leemap-export", LEEMAP_VERSION, ExportUsage, std::cout, std::cerr)) {
    return *status;
  }
  int status = runExport(command.request, std::cerr);
  GDALDestroyDriverManager();
  return status;
}
