/*
 * Answers a command line that asks for information instead of a run. One function matches the
 * arguments against two fixed words and gives back a text or nothing; the other prints such a text
 * and turns the outcome into an exit status. The caller starts the dialogue only when no text
 * comes back.
 */
#include "driver/command_line.h"

#include <cstdio>

namespace leemap {
namespace {

constexpr std::string_view Usage =
    "Usage: leemap\n"
    "       leemap --help | --version\n"
    "\n"
    "leemap classifies every cell of an elevation raster in the Idrisi format as\n"
    "Protected (1) or Exposed (2) to a wind. It takes no other arguments: after its\n"
    "banner it asks five questions, one answer a line, typed or piped in:\n"
    "\n"
    "  Path for Idrisi environment file     the folder of idrisi.env\n"
    "  Name of input elevation file (.img)  the input raster's name, no extension\n"
    "  Name of output exposure file (.img)  the output raster's name, no extension\n"
    "  Wind direction  (0-360 degrees)      where the wind comes from, in degrees\n"
    "                                       clockwise from north (SW is 225)\n"
    "  Inflection angle (0-89 degrees)      the slope of the sheltering surface\n"
    "\n"
    "It reads idrisi.env in that folder, which names the data folder and the file\n"
    "extensions, and the input's NAME.img (signed 16-bit cells) and NAME.doc in the\n"
    "data folder; it writes the output's NAME.img (one byte a cell: 1 Protected,\n"
    "2 Exposed) and NAME.doc there.\n"
    "\n"
    "Exit status: 0 when done or when the raster is refused, the error code of a\n"
    "failure (\"Runtime error NNN\"), 255 when broken off.\n"
    "\n"
    "Example: printf '.\\ndem\\nwind200\\n200\\n6\\n' | leemap\n"
    "Manual:  man leemap (in the source tree: man -l man/leemap.1)\n";

}  // namespace

std::optional<std::string> informationText(std::span<const char* const> arguments, std::string_view version) {
  // The count is tested before the first element is read, as an empty span has none. Two
  // arguments, such as `--help --version`, give nothing too.
  if (arguments.size() != 1) return std::nullopt;
  std::string_view argument = arguments[0];
  if (argument == "--help") return std::string(Usage);
  if (argument == "--version") return "leemap " + std::string(version) + "\n";
  return std::nullopt;
}

int printInformation(std::string_view text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // Standard output may be buffered, so a full disk can show only at the flush. The flush stands
  // before `&& written` so that it runs even after a short write.
  written = std::fflush(stdout) == 0 && written;
  return written ? 0 : 1;
}

}  // namespace leemap
