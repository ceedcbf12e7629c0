// leemap-import: an elevation raster of any format that GDAL reads, as leemap's input raster.

#include <gdal.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/idrisi_text.h"
#include "import/import_raster.h"

namespace {

// The exit statuses are spelled out by hand, so they must be kept in step with the ImportStatus
// constants.
constexpr std::string_view Usage =
    "usage: leemap-import SRC NAME [--env] [--force] [--units m|ft]\n"
    "  SRC    a single-band elevation raster that GDAL reads (GeoTIFF, ASCII grid, ...)\n"
    "  NAME   the raster name to write, at most 8 characters, possibly behind a folder (out/dem),\n"
    "         with or without .img: NAME.img and NAME.doc\n"
    "  --env  also write idrisi.env in NAME's folder, naming that folder, so that leemap finds NAME\n"
    "  --force  replace NAME.img, NAME.doc and idrisi.env where they exist\n"
    "  --units m|ft  the unit of SRC's elevations, where SRC gives none or another\n"
    "  --help, --version  print this text, or the version, and exit\n"
    "exit status: 0 written, 1 usage, 2 SRC unreadable, 3 raster refused,\n"
    "4 not written (a write failure, a file that exists without --force, or a file of SRC)\n";

constexpr std::string_view Me = "leemap-import: ";

// Fills an ImportRequest from the arguments and hands it to importRaster; what it returns becomes
// the exit status of the process. A faulty command line returns before importRaster is called.
int run(const std::vector<std::string_view>& arguments) {
  using namespace leemap::tools;
  ImportRequest request;
  // The lambda holds the request by reference, so each option is stored in it as it is parsed.
  CommandLine line = readCommandLine(
      arguments,
      [&](const std::vector<std::string_view>& all, std::size_t& at, std::string& problem) {
        if (all[at] == "--env") {
          request.writeEnvironment = true;
          return OptionTaken::Yes;
        }
        if (all[at] == "--force") {
          request.force = true;
          return OptionTaken::Yes;
        }
        OptionValue unit = optionValue(all[at], {"--units"}, all, at);
        if (!unit.matched) return OptionTaken::No;
        // A missing value becomes empty text, which fails the next test and so gets the same
        // message as a wrong one such as "km".
        std::string_view text = unit.value.value_or("");
        if (text != "m" && text != "ft") {
          problem = "--units takes m or ft";
          return OptionTaken::Wrong;
        }
        // Here "ft" is LinearUnit::Foot; the US survey foot cannot be chosen with this option.
        request.sourceUnit = text == "m" ? LinearUnit::Metre : LinearUnit::Foot;
        return OptionTaken::Yes;
      },
      CommonOptions::None);
  // This has to precede the operand count: --help alone has no operands and would otherwise end as
  // a usage error.
  if (std::optional<int> answered = answerWithoutRun(line, "leemap-import", LEEMAP_VERSION, Usage, std::cout,
                                                     std::cerr, UsageErrorForm::FollowedByUsage)) {
    return *answered;
  }
  const std::vector<std::string_view>& operands = line.operands;
  if (operands.size() != 2) {
    std::cerr << Usage;
    return ImportUsage;
  }
  request.source = std::string(operands[0]);
  std::string name(operands[1]);
  // RasterTarget appends the extensions itself, so one that was typed is dropped: "dem.img"
  // becomes "dem", not "dem.img.img".
  if (std::optional<std::string> bare = nameWithoutExtension(name, ImageExtension)) {
    std::cerr << Me << "note: " << name << " written as the raster " << *bare << "\n";
    name = *bare;
  }
  std::string problem;
  std::optional<RasterTarget> target = rasterTarget(name, problem);
  if (!target) {
    std::cerr << Me << problem << "\n";
    return ImportUsage;
  }
  request.target = *target;
  return importRaster(request, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  int status = run(std::vector<std::string_view>(argv + 1, argv + argc));
  // By now run has returned, so the dataset importRaster owned is closed; an open dataset must not
  // outlive its driver.
  GDALDestroyDriverManager();
  return status;
}
