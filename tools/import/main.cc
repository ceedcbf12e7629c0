// leemap-import: an elevation raster of any format that GDAL reads, as leemap's input raster.

#include <gdal.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/idrisi_text.h"
#include "import/import_raster.h"

namespace {

constexpr std::string_view Usage =
    "usage: leemap-import SRC NAME [--env] [--force] [--units m|ft]\n"
    "  SRC    a single-band elevation raster that GDAL reads (GeoTIFF, ASCII grid, ...)\n"
    "  NAME   the raster name to write, at most 8 characters, possibly behind a folder (out/dem),\n"
    "         with or without .img: NAME.img and NAME.doc\n"
    "  --env  also write idrisi.env in NAME's folder, naming that folder, so that leemap finds NAME\n"
    "  --force  replace NAME.img, NAME.doc and idrisi.env where they exist\n"
    "  --units m|ft  the unit of SRC's elevations, where SRC gives none or another\n"
    "  --help, --version  print this text, or the version, and exit\n"
    "exit status: 0 written, 1 usage, 2 SRC unreadable, 3 raster refused,\n"
    "4 not written (a write failure, a file that exists without --force, or a file of SRC)\n";

constexpr std::string_view Me = "leemap-import: ";

int usageError(std::string_view problem) {
  std::cerr << Me << problem << "\n" << Usage;
  return leemap::tools::ImportUsage;
}

int run(const std::vector<std::string_view>& arguments) {
  leemap::tools::ImportRequest request;
  std::vector<std::string_view> operands;
  bool onlyOperands = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (onlyOperands || argument.size() < 2 || argument.front() != '-') {
      operands.push_back(argument);
    } else if (argument == "-h" || argument == "--help") {
      std::cout << Usage;
      return leemap::tools::ImportOk;
    } else if (argument == "--version") {
      std::cout << "leemap-import " << LEEMAP_VERSION << "\n";
      return leemap::tools::ImportOk;
    } else if (argument == "--env") {
      request.writeEnvironment = true;
    } else if (argument == "--force") {
      request.force = true;
    } else if (argument == "--units" || argument.starts_with("--units=")) {
      std::string_view unit = argument == "--units" ? (i + 1 < arguments.size() ? arguments[++i] : "")
                                                    : argument.substr(std::string_view("--units=").size());
      if (unit != "m" && unit != "ft") return usageError("--units takes m or ft");
      request.sourceUnit = unit == "m" ? leemap::tools::LinearUnit::Metre : leemap::tools::LinearUnit::Foot;
    } else if (argument == "--") {
      onlyOperands = true;
    } else {
      return usageError("unknown option " + std::string(argument));
    }
  }
  if (operands.size() != 2) {
    std::cerr << Usage;
    return leemap::tools::ImportUsage;
  }
  request.source = std::string(operands[0]);
  std::string name(operands[1]);
  if (std::optional<std::string> bare = leemap::tools::nameWithoutExtension(name, leemap::tools::ImageExtension)) {
    std::cerr << Me << "note: " << name << " written as the raster " << *bare << "\n";
    name = *bare;
  }
  std::string problem;
  std::optional<leemap::tools::RasterTarget> target = leemap::tools::rasterTarget(name, problem);
  if (!target) {
    std::cerr << Me << problem << "\n";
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
