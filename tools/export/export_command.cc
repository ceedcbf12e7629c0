/*
 * Turns the arguments of an export into a request. The shared reader, readCommandLine, goes
 * through them and calls back for the one option that it leaves to this tool, --like; the operands
 * and output options are then copied from its result into the request.
 */
#include "export/export_command.h"

namespace leemap::tools {

// The exit statuses listed at the end repeat the values of ToolStatus, so the two must change
// together.
const std::string_view ExportUsage =
    "usage: leemap-export NAME DST [--like SRC] [options]\n"
    "  NAME                  a raster that leemap wrote: NAME.img and NAME.doc\n"
    "  DST                   the raster to write: 1 Protected, 2 Exposed, 0 no data\n"
    "  --like SRC            take the coordinate system (and, on the same grid, the exact\n"
    "                        georeferencing) of the raster SRC, for instance the elevations\n"
    "  -of, --format NAME    a GDAL raster format (default: by DST's extension; GTiff, tiled,\n"
    "                        DEFLATE level 3, for .tif or none)\n"
    "  -co, --co NAME=VALUE  a creation option of the format, as often as needed\n"
    "  --overwrite           replace an existing DST (also -overwrite)\n"
    "  -q, --quiet           no notes\n"
    "  --config KEY VALUE    a GDAL configuration option (--formats, --help-general: as in\n"
    "                        the GDAL utilities)\n"
    "  --version             the version\n"
    "  -h, --help            this text\n"
    "exit status: 0 written, 1 usage, 2 NAME or SRC unreadable, 3 NAME refused, 4 DST not written\n";

ExportCommand parseExportCommand(const std::vector<std::string_view>& arguments) {
  ExportCommand command;
  ExportRequest& request = command.request;
  CommandLine& line = command.line;
  line = readCommandLine(arguments, [&](const std::vector<std::string_view>& all, std::size_t& at,
                                        std::string& problem) {
    OptionValue like = optionValue(all[at], {"--like"}, all, at);
    if (!like.matched) return OptionTaken::No;
    // An empty value is refused like a missing one, so a request.like that is set names something,
    // and the run need only test whether it is set.
    if (!like.value || like.value->empty()) {
      problem = "--like needs a raster";
      return OptionTaken::Wrong;
    }
    request.like = std::string(*like.value);
    return OptionTaken::Yes;
  });
  // The request gets its operands and output options only for a run; after any other action it
  // must not be used.
  if (line.action == CommandLine::Run && line.twoOperands("NAME", "DST", request.name, request.target)) {
    request.output = line.output;
  }
  return command;
}

}  // namespace leemap::tools
