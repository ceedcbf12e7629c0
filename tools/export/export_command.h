#pragma once
// The command line of leemap-export, read in one place:
//
//   leemap-export NAME DST [--like SRC] [options]

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"

namespace leemap::tools {

extern const std::string_view ExportUsage;

struct ExportRequest {
  std::string name;                // NAME.img and NAME.doc
  std::string target;
  std::optional<std::string> like;  // the raster whose coordinate system the output takes
  OutputOptions output;
};

struct ExportCommand {
  CommandLine line;       // its action, and the reason of a usage error
  ExportRequest request;  // of a run
};

ExportCommand parseExportCommand(const std::vector<std::string_view>& arguments);

}  // namespace leemap::tools
