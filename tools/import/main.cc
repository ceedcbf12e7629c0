// leemap-import: an elevation raster of any format that GDAL reads, as leemap's input raster.

#include <gdal.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/import_raster.h"

namespace {

constexpr std::string_view Usage =
    "usage: leemap-import SRC NAME [--env]\n"
    "  SRC    a single-band elevation raster that GDAL reads (GeoTIFF, ASCII grid, ...)\n"
    "  NAME   the raster name to write, at most 8 characters, possibly behind a folder (out/dem):\n"
    "         NAME.img and NAME.doc\n"
    "  --env  also write idrisi.env in NAME's folder, so that leemap started there finds NAME\n"
    "exit status: 0 written, 1 usage, 2 SRC unreadable, 3 raster refused, 4 write failure\n";

int run(const std::vector<std::string_view>& arguments) {
  leemap::tools::ImportRequest request;
  std::vector<std::string_view> operands;
  bool onlyOperands = false;
  for (std::string_view argument : arguments) {
    if (!onlyOperands && (argument == "-h" || argument == "--help")) {
      std::cout << Usage;
      return leemap::tools::ImportOk;
    }
    if (!onlyOperands && argument == "--env") {
      request.writeEnvironment = true;
    } else if (!onlyOperands && argument == "--") {
      onlyOperands = true;
    } else if (!onlyOperands && argument.size() > 1 && argument.front() == '-') {
      std::cerr << "leemap-import: unknown option " << argument << "\n" << Usage;
      return leemap::tools::ImportUsage;
    } else {
      operands.push_back(argument);
    }
  }
  if (operands.size() != 2) {
    std::cerr << Usage;
    return leemap::tools::ImportUsage;
  }
  request.source = std::string(operands[0]);
  std::string problem;
  std::optional<leemap::tools::RasterTarget> target = leemap::tools::rasterTarget(operands[1], problem);
  if (!target) {
    std::cerr << "leemap-import: " << problem << "\n";
    return leemap::tools::ImportUsage;
  }
  request.target = *target;
  return leemap::tools::importRaster(request, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  int status = run(std::vector<std::string_view>(argv + 1, argv + argc));
  GDALDestroyDriverManager();
  return status;
}
