#include "map/map_command.h"

#include <optional>

#include "map/wind_reading.h"

namespace leemap::tools {

const std::string_view MapUsage =
    "usage: leemap-map --wind DIRECTION --angle ANGLE [options] SRC DST\n"
    "  SRC                   a single-band elevation raster that GDAL reads\n"
    "  DST                   the exposure map to write: 1 Protected, 2 Exposed, 0 no data\n"
    "  --wind DIRECTION      where the wind comes from, degrees clockwise from north, 0 to 360,\n"
    "                        or a compass name: N, NNE, NE, ... NNW, North, East, South, West\n"
    "  --angle ANGLE         the inflection angle, degrees from 0 to 89\n"
    "  -of, --format NAME    a GDAL raster format (default GTiff: tiled, DEFLATE level 3)\n"
    "  -co, --co NAME=VALUE  a creation option of the format, as often as needed\n"
    "  --overwrite           replace an existing DST\n"
    "  -q, --quiet           no progress bar and no notes\n"
    "  --progress            one whole percentage a line on standard error\n"
    "  --version             the version\n"
    "  -h, --help            this text\n"
    "exit status: 0 written, 1 usage, 2 SRC unreadable, 3 SRC refused, 4 DST not written\n";

namespace {

using ReadDegrees = std::optional<RealNum> (*)(std::string_view text, std::string& problem);

/// Takes a degree option, given once, its value read by `read`.
OptionTaken takeDegrees(std::string_view option, std::string_view what, ReadDegrees read,
                        const std::vector<std::string_view>& arguments, std::size_t& at, bool& given, RealNum& value,
                        std::string& problem) {
  OptionValue text = optionValue(arguments[at], {option}, arguments, at);
  if (!text.matched) return OptionTaken::No;
  if (!text.value) {
    problem = std::string(option) + " needs " + std::string(what);
    return OptionTaken::Wrong;
  }
  if (given) {
    problem = std::string(option) + " is given twice";
    return OptionTaken::Wrong;
  }
  std::optional<RealNum> degrees = read(*text.value, problem);
  if (!degrees) return OptionTaken::Wrong;
  value = *degrees;
  given = true;
  return OptionTaken::Yes;
}

}  // namespace

MapCommand parseMapCommand(const std::vector<std::string_view>& arguments) {
  MapCommand command;
  MapRequest& request = command.request;
  bool windGiven = false, angleGiven = false;
  CommandLine& line = command.line;
  line = readCommandLine(arguments, [&](const std::vector<std::string_view>& all, std::size_t& at,
                                        std::string& problem) {
    if (all[at] == "--progress") {
      request.progressLines = true;
      return OptionTaken::Yes;
    }
    OptionTaken taken = takeDegrees("--wind", "a direction", windDirectionOfText, all, at, windGiven, request.wind,
                                    problem);
    if (taken != OptionTaken::No) return taken;
    return takeDegrees("--angle", "an angle", inflectionAngleOfText, all, at, angleGiven, request.angle, problem);
  });
  if (line.action != CommandLine::Run) return command;
  if (!windGiven) {
    line.refuse("--wind is missing");
  } else if (!angleGiven) {
    line.refuse("--angle is missing");
  } else if (line.twoOperands("SRC", "DST", request.source, request.target)) {
    request.output = line.output;
  }
  return command;
}

}  // namespace leemap::tools
