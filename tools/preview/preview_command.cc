/*
 * Turns the program's arguments into a PreviewCommand and holds the usage text that describes
 * them. readCommandLine goes through the arguments with a lambda that fills the request's options
 * in place, and the operands are copied into the request afterwards. LEEMAP_PREVIEW_GDAL switches
 * both the text and the accepted options, so the two must change together.
 */
#include "preview/preview_command.h"

namespace leemap::tools {

#ifdef LEEMAP_PREVIEW_GDAL
const std::string_view PreviewUsage =
    "usage: leemap-preview [--env-folder DIR] [--band N] DEM EXPOSURE OUT.png\n"
    "  DEM        the elevations: a raster name of leemap (DEM.img and DEM.doc), or a raster file\n"
    "             that GDAL reads (the SRC given to leemap-map)\n"
    "  EXPOSURE   what was made of them: a raster name that leemap wrote, or a raster file that\n"
    "             leemap-map wrote, of classes, of the sheltered shares of a --rose run, or of\n"
    "             a --measure run (its ramp from the band's least value to its largest)\n"
    "  An operand whose documentation file NAME.doc exists is a raster of leemap; any other file\n"
    "  is read through GDAL.\n"
    "  --band N   the band of EXPOSURE to draw, for a map of several directions or measures\n"
    "             (default 1)\n"
    "  --env-folder DIR  find the raster names of leemap as leemap does through DIR/idrisi.env\n"
    "  --help, --version  print this text, or the version, and exit\n"
    "exit status: 0 written, 1 usage, 2 a raster unreadable, 3 rasters that do not match,\n"
    "4 the picture not written (a write failure, or OUT.png is an input or no writable file)\n";
#else
// Without GDAL there is no --band: bandNumber and the branch that calls it are left out under the
// same macro, and the request's band stays 1.
const std::string_view PreviewUsage =
    "usage: leemap-preview [--env-folder DIR] DEM EXPOSURE OUT.png\n"
    "  DEM        the elevation raster's name (DEM.img and DEM.doc), as leemap was given it\n"
    "  EXPOSURE   the exposure raster's name that leemap wrote (EXPOSURE.img and EXPOSURE.doc)\n"
    "  --env-folder DIR  find both names as leemap does through DIR/idrisi.env\n"
    "  --help, --version  print this text, or the version, and exit\n"
    "exit status: 0 written, 1 usage, 2 a raster unreadable, 3 rasters that do not match,\n"
    "4 the picture not written (a write failure, or OUT.png is an input or no writable file)\n";
#endif

namespace {

#ifdef LEEMAP_PREVIEW_GDAL
/// The band number of --band: 1 to 65535.
std::optional<int> bandNumber(std::string_view text) {
  // Digits only, since std::stoi would also take a sign, leading blanks or trailing text; at most
  // five of them, so the number cannot overflow and stoi cannot throw.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int band = std::stoi(std::string(text));
  // Five digits still allow 0 and 65536 to 99999, so the range is tested on the number itself.
  if (band < 1 || band > 65535) return std::nullopt;
  return band;
}
#endif

}  // namespace

PreviewCommand parsePreviewCommand(const std::vector<std::string_view>& arguments) {
  PreviewCommand command;
  PreviewRequest& request = command.request;
  command.line = readCommandLine(
      arguments,
      [&](const std::vector<std::string_view>& all, std::size_t& at, std::string& problem) {
        if (OptionValue folder = optionValue(all[at], {"--env-folder"}, all, at); folder.matched) {
          if (!folder.value) problem = "--env-folder needs a folder";
          request.envFolder = std::string(folder.value.value_or(""));
          return folder.value ? OptionTaken::Yes : OptionTaken::Wrong;
        }
#ifdef LEEMAP_PREVIEW_GDAL
        if (OptionValue band = optionValue(all[at], {"--band"}, all, at); band.matched) {
          // A missing value and a malformed one both end as no number and share one message; the 1
          // stored then only fills the field, as the result is Wrong.
          std::optional<int> number = band.value ? bandNumber(*band.value) : std::nullopt;
          if (!number) problem = "--band needs a band number from 1";
          request.band = number.value_or(1);
          return number ? OptionTaken::Yes : OptionTaken::Wrong;
        }
#endif
        return OptionTaken::No;
      },
      CommonOptions::None);
  const std::vector<std::string_view>& operands = command.line.operands;
  // Any other count leaves the three paths empty and command.line as it was read, with its
  // operands still there to be counted.
  if (command.line.action == CommandLine::Run && operands.size() == 3) {
    request.dem = std::string(operands[0]);
    request.exposure = std::string(operands[1]);
    request.picture = std::string(operands[2]);
  }
  return command;
}

}  // namespace leemap::tools
