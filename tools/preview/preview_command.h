#pragma once
// The command line of leemap-preview, read in one place:
//
//   leemap-preview [--env-folder DIR] [--band N] DEM EXPOSURE OUT.png
//
// (--band where the preview reads raster files through GDAL).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"

namespace leemap::tools {

extern const std::string_view PreviewUsage;

struct PreviewRequest {
  std::optional<std::string> envFolder;  // whose idrisi.env finds the program's rasters
  int band = 1;                          // of EXPOSURE
  std::string dem, exposure, picture;
};

struct PreviewCommand {
  CommandLine line;        // its action, and the reason of a usage error
  PreviewRequest request;  // of a run: its three operands
};

PreviewCommand parsePreviewCommand(const std::vector<std::string_view>& arguments);

}  // namespace leemap::tools
