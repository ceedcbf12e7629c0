#pragma once
// The command line of leemap-map, read in one place:
//
//   leemap-map --wind DIRECTIONS --angle ANGLE [options] SRC DST
//   leemap-map --rose FILE --angle ANGLE [options] SRC DST
//   leemap-map --measure depth,distance,angle [--reach R] --wind DIRECTIONS --angle ANGLE [options] SRC DST
//   leemap-map --measure topex --reach R [options] SRC DST

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "map/measure_list.h"
#include "numeric/real_num.h"

namespace leemap::tools {

extern const std::string_view MapUsage;

/// The north that the directions are measured from: the top of the grid, or true north.
enum class North : uint8_t { Grid, True };

struct MapRequest {
  std::string source;
  int band = 0;  // of the source, from 1; 0: its only band
  std::string target;
  std::vector<RealNum> winds;          // one band each, in this order; none with a rose
  std::vector<std::string> windNotes;  // of directions given more than once
  std::optional<std::string> rose;     // the wind rose's file, for a share band instead
  RealNum angle;  // 0 where the measures need none and --angle gives none
  bool angleGiven = false;
  std::vector<Measure> measures;  // the measures' bands instead of the classes, in this order
  std::optional<double> reach;    // of the angle and topex, in metres
  std::optional<North> north;     // none given: the grid's
  int threads = 0;                // 0: one for each core
  std::optional<uint64_t> maxMemory;  // the most the run may hold, in bytes; none: what the machine offers
  OutputOptions output;
  bool progressLines = false;
};

struct MapCommand {
  CommandLine line;    // its action, and the reason of a usage error
  MapRequest request;  // of a run
};

MapCommand parseMapCommand(const std::vector<std::string_view>& arguments);

}  // namespace leemap::tools
