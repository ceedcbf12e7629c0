#pragma once
// The command line of leemap-export, read in one place:
//
//   leemap-export NAME DST [--like SRC] [options]

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_options.h"

namespace leemap::tools {

extern const std::string_view ExportUsage;

struct ExportRequest {
  std::string name;                // NAME.img and NAME.doc
  std::string target;
  std::optional<std::string> like;  // the raster whose coordinate system the output takes
  OutputOptions output;
};

struct ExportCommand {
  enum Action { Run, Help, Version, Usage } action = Usage;
  ExportRequest request;
  std::string problem;  // of a usage error: one line
};

ExportCommand parseExportCommand(const std::vector<std::string_view>& arguments);

}  // namespace leemap::tools
