#include "export/export_command.h"

#include <utility>

namespace leemap::tools {

const std::string_view ExportUsage =
    "usage: leemap-export NAME DST [--like SRC] [options]\n"
    "  NAME                  a raster that leemap wrote: NAME.img and NAME.doc\n"
    "  DST                   the raster to write: 1 Protected, 2 Exposed, 0 no data\n"
    "  --like SRC            take the coordinate system (and, on the same grid, the exact\n"
    "                        georeferencing) of the raster SRC, for instance the elevations\n"
    "  -of, --format NAME    a GDAL raster format (default GTiff: tiled, DEFLATE level 3)\n"
    "  -co, --co NAME=VALUE  a creation option of the format, as often as needed\n"
    "  --overwrite           replace an existing DST\n"
    "  -q, --quiet           no notes\n"
    "  --version             the version\n"
    "  -h, --help            this text\n"
    "exit status: 0 written, 1 usage, 2 NAME or SRC unreadable, 3 NAME refused, 4 DST not written\n";

namespace {

ExportCommand usage(std::string problem) {
  ExportCommand command;
  command.problem = std::move(problem);
  return command;
}

}  // namespace

ExportCommand parseExportCommand(const std::vector<std::string_view>& arguments) {
  ExportCommand command;
  ExportRequest& request = command.request;
  std::vector<std::string_view> operands;
  bool onlyOperands = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    std::string_view argument = arguments[at];
    if (onlyOperands || argument == "-" || !argument.starts_with("-")) {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      onlyOperands = true;
    } else if (argument == "-h" || argument == "--help") {
      command.action = ExportCommand::Help;
      return command;
    } else if (argument == "--version") {
      command.action = ExportCommand::Version;
      return command;
    } else if (OptionValue like = optionValue(argument, {"--like"}, arguments, at); like.matched) {
      if (!like.value || like.value->empty()) return usage("--like needs a raster");
      request.like = std::string(*like.value);
    } else {
      std::string problem;
      OptionTaken taken = takeOutputOption(arguments, at, request.output, problem);
      if (taken == OptionTaken::Wrong) return usage(problem);
      if (taken == OptionTaken::No) return usage("unknown option " + std::string(argument));
    }
  }
  if (operands.size() != 2) {
    return usage(operands.size() < 2 ? "NAME and DST are needed"
                                     : "only NAME and DST are operands, not " + std::string(operands[2]));
  }
  request.name = std::string(operands[0]);
  request.target = std::string(operands[1]);
  command.action = ExportCommand::Run;
  return command;
}

}  // namespace leemap::tools
