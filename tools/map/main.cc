// leemap-map: the exposure of an elevation raster to one wind, GDAL raster in, GDAL raster out.

#include <gdal.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "map/exposure_map.h"
#include "map/map_command.h"

namespace {

int run(const std::vector<std::string_view>& arguments) {
  using namespace leemap::tools;
  MapCommand command = parseMapCommand(arguments);
  switch (command.action) {
    case MapCommand::Help:
      std::cout << MapUsage;
      return Written;
    case MapCommand::Version:
      std::cout << "leemap-map " LEEMAP_VERSION "\n";
      return Written;
    case MapCommand::Usage:
      std::cerr << "leemap-map: " << command.problem << " (leemap-map --help tells the usage)\n";
      return UsageError;
    case MapCommand::Run:
      break;
  }
  return runExposureMap(command.request, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  int status = run(std::vector<std::string_view>(argv + 1, argv + argc));
  GDALDestroyDriverManager();
  return status;
}
