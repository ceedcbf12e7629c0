// leemap-map: the exposure of an elevation raster to one wind, GDAL raster in, GDAL raster out.

#include <gdal.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "common/gdal_formats.h"
#include "map/exposure_map.h"
#include "map/map_command.h"

int main(int argc, char** argv) {
  using namespace leemap::tools;
  MapCommand command = parseMapCommand(std::vector<std::string_view>(argv + 1, argv + argc));
  if (std::optional<int> status = answerGdalOptions(command.line, std::cout)) return *status;
  if (std::optional<int> status =
          answerWithoutRun(command.line, "leemap-map", LEEMAP_VERSION, MapUsage, std::cout, std::cerr)) {
    return *status;
  }
  int status = runExposureMap(command.request, std::cerr);
  GDALDestroyDriverManager();
  return status;
}
