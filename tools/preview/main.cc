// leemap-preview: a PNG picture of an exposure raster over the shaded relief of its elevations.

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "preview/png_file.h"
#include "preview/preview_image.h"
#include "preview/raster_files.h"

namespace {

enum PreviewStatus : int {
  PreviewOk = 0,
  PreviewUsage = 1,
  PreviewUnreadable = 2,  // a raster's files missing, short or not readable as documented
  PreviewMismatch = 3,    // rasters of different sizes, or a cell size that is not positive
  PreviewWriteFailed = 4,
};

constexpr std::string_view Usage =
    "usage: leemap-preview [--env-folder DIR] DEM EXPOSURE OUT.png\n"
    "  DEM        the elevation raster's name (DEM.img and DEM.doc), as leemap was given it\n"
    "  EXPOSURE   the exposure raster's name that leemap wrote (EXPOSURE.img and EXPOSURE.doc)\n"
    "  --env-folder DIR  find both names as leemap does through DIR/idrisi.env\n"
    "exit status: 0 written, 1 usage, 2 a raster unreadable, 3 rasters that do not match, 4 write failure\n";

constexpr std::string_view Me = "leemap-preview: ";

int run(const std::vector<std::string_view>& arguments) {
  std::optional<std::string> envFolder;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      std::cout << Usage;
      return PreviewOk;
    }
    if (argument == "--env-folder") {
      if (i + 1 == arguments.size()) {
        std::cerr << Me << "--env-folder needs a folder\n" << Usage;
        return PreviewUsage;
      }
      envFolder = std::string(arguments[++i]);
    } else if (argument.size() > 1 && argument.front() == '-') {
      std::cerr << Me << "unknown option " << argument << "\n" << Usage;
      return PreviewUsage;
    } else {
      operands.emplace_back(argument);
    }
  }
  if (operands.size() != 3) {
    std::cerr << Usage;
    return PreviewUsage;
  }

  std::optional<leemap::tools::Environment> environment;
  if (envFolder) {
    std::string path = *envFolder + (envFolder->ends_with('/') ? "" : "/") + "idrisi.env";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << Me << "cannot open " << path << "\n";
      return PreviewUnreadable;
    }
    std::ostringstream text;
    text << in.rdbuf();
    environment = leemap::tools::parseEnvironment(text.str());
  }

  std::string problem;
  std::optional<leemap::tools::ElevationRaster> elevations =
      leemap::tools::readElevationRaster(leemap::tools::rasterPaths(operands[0], environment), problem);
  if (!elevations) {
    std::cerr << Me << problem << "\n";
    return PreviewUnreadable;
  }
  std::optional<leemap::tools::ClassRaster> classes =
      leemap::tools::readClassRaster(leemap::tools::rasterPaths(operands[1], environment), problem);
  if (!classes) {
    std::cerr << Me << problem << "\n";
    return PreviewUnreadable;
  }
  if (classes->doc.columns != elevations->doc.columns || classes->doc.rows != elevations->doc.rows) {
    std::cerr << Me << operands[0] << " has " << elevations->doc.columns << " columns and " << elevations->doc.rows
              << " rows, " << operands[1] << " " << classes->doc.columns << " and " << classes->doc.rows << "\n";
    return PreviewMismatch;
  }
  std::optional<leemap::tools::GroundCell> cell = leemap::tools::groundCell(elevations->doc);
  if (!cell) {
    std::cerr << Me << operands[0] << ": its extent gives no positive cell size\n";
    return PreviewMismatch;
  }
  std::optional<leemap::tools::WindTitle> wind = leemap::tools::parseWindTitle(classes->doc.title);
  if (!wind) {
    std::cerr << Me << "warning: the title of " << operands[1] << " names no wind direction; no arrow drawn\n";
  }
  leemap::tools::RgbImage image = leemap::tools::previewImage(*elevations, *cell, *classes, wind);
  if (!leemap::tools::writePng(operands[2], image, problem)) {
    std::cerr << Me << problem << "\n";
    return PreviewWriteFailed;
  }
  return PreviewOk;
}

}  // namespace

int main(int argc, char** argv) { return run(std::vector<std::string_view>(argv + 1, argv + argc)); }
