#pragma once
// The command line of leemap-map, read in one place:
//
//   leemap-map --wind DIRECTION --angle ANGLE [options] SRC DST

#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "numeric/real_num.h"

namespace leemap::tools {

extern const std::string_view MapUsage;

struct MapRequest {
  std::string source;
  std::string target;
  RealNum wind;
  RealNum angle;
  OutputOptions output;
  bool progressLines = false;
};

struct MapCommand {
  CommandLine line;    // its action, and the reason of a usage error
  MapRequest request;  // of a run
};

MapCommand parseMapCommand(const std::vector<std::string_view>& arguments);

}  // namespace leemap::tools
