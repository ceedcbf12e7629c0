#include "map/map_command.h"

#include <optional>
#include <utility>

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

MapCommand usage(std::string problem) {
  MapCommand command;
  command.problem = std::move(problem);
  return command;
}

}  // namespace

MapCommand parseMapCommand(const std::vector<std::string_view>& arguments) {
  MapCommand command;
  MapRequest& request = command.request;
  std::vector<std::string_view> operands;
  bool windGiven = false, angleGiven = false, onlyOperands = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    std::string_view argument = arguments[at];
    if (onlyOperands || argument == "-" || !argument.starts_with("-")) {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      onlyOperands = true;
    } else if (argument == "-h" || argument == "--help") {
      command.action = MapCommand::Help;
      return command;
    } else if (argument == "--version") {
      command.action = MapCommand::Version;
      return command;
    } else if (argument == "--progress") {
      request.progressLines = true;
    } else if (OptionValue wind = optionValue(argument, {"--wind"}, arguments, at); wind.matched) {
      if (!wind.value) return usage("--wind needs a direction");
      if (windGiven) return usage("--wind is given twice");
      std::string problem;
      std::optional<RealNum> direction = windDirectionOfText(*wind.value, problem);
      if (!direction) return usage(problem);
      request.wind = *direction;
      windGiven = true;
    } else if (OptionValue angle = optionValue(argument, {"--angle"}, arguments, at); angle.matched) {
      if (!angle.value) return usage("--angle needs an angle");
      if (angleGiven) return usage("--angle is given twice");
      std::string problem;
      std::optional<RealNum> inflection = inflectionAngleOfText(*angle.value, problem);
      if (!inflection) return usage(problem);
      request.angle = *inflection;
      angleGiven = true;
    } else {
      std::string problem;
      OptionTaken taken = takeOutputOption(arguments, at, request.output, problem);
      if (taken == OptionTaken::Wrong) return usage(problem);
      if (taken == OptionTaken::No) return usage("unknown option " + std::string(argument));
    }
  }
  if (!windGiven) return usage("--wind is missing");
  if (!angleGiven) return usage("--angle is missing");
  if (operands.size() != 2) {
    return usage(operands.size() < 2 ? "SRC and DST are needed" : "only SRC and DST are operands, not " +
                                                                        std::string(operands[2]));
  }
  request.source = std::string(operands[0]);
  request.target = std::string(operands[1]);
  command.action = MapCommand::Run;
  return command;
}

}  // namespace leemap::tools
