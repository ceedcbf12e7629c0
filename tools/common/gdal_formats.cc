/*
 * Applies a command line's GDAL settings, answers its request for the format list, and picks an
 * output's driver from its file name. answerGdalOptions sets the options first, whether or not the
 * list is asked for, and gives an exit status only when it printed the list. formatOfExtension
 * settles TIFF names by itself and otherwise searches GDAL's drivers, which have to be registered
 * before the search.
 */
#include "common/gdal_formats.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <sstream>
#include <vector>

#include "common/tool_status.h"

namespace leemap::tools {
namespace {

bool hasCapability(GDALDriverH driver, const char* capability) {
  const char* value = GDALGetMetadataItem(driver, capability, nullptr);
  // CPLTestBool takes NO, FALSE, OFF and 0 as false and other text as true; an absent item counts
  // as a capability the driver lacks.
  return value != nullptr && CPLTestBool(value);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

/// The extension of the path's last name, without its point; "" when it has none.
std::string extensionOf(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::size_t point = name.rfind('.');
  // A leading point marks a hidden file, so .tif has no extension, while a.b.tif gives tif.
  return point == std::string::npos || point == 0 ? std::string() : name.substr(point + 1);
}

}  // namespace

void applyConfigOptions(const OutputOptions& options) {
  for (const auto& [key, value] : options.configOptions) CPLSetConfigOption(key.c_str(), value.c_str());
}

void listRasterFormats(std::ostream& out) {
  GDALAllRegister();
  out.flush();
  // GDAL's own processor of the general options prints the list on standard output.
  std::vector<char*> arguments = {const_cast<char*>("leemap"), const_cast<char*>("--formats"), nullptr};
  char** list = arguments.data();
  GDALGeneralCmdLineProcessor(2, &list, GDAL_OF_RASTER);
  // GDAL prints through C stdio, whose buffer is apart from that of `out`; flushed here, the list
  // stands before whatever is written next.
  std::fflush(stdout);
}

std::optional<int> answerGdalOptions(const CommandLine& line, std::ostream& out) {
  applyConfigOptions(line.output);
  if (line.action != CommandLine::Formats) return std::nullopt;
  listRasterFormats(out);
  return Written;
}

std::optional<std::string> formatOfExtension(const std::string& path, std::string& problem) {
  std::string extension = lower(extensionOf(path));
  if (extension.empty() || extension == "tif" || extension == "tiff") return "GTiff";
  GDALAllRegister();
  std::vector<std::string> candidates;
  for (int index = 0; index < GDALGetDriverCount(); ++index) {
    GDALDriverH driver = GDALGetDriver(index);
    if (!hasCapability(driver, GDAL_DCAP_RASTER) ||
        (!hasCapability(driver, GDAL_DCAP_CREATE) && !hasCapability(driver, GDAL_DCAP_CREATECOPY))) {
      continue;
    }
    const char* extensions = GDALGetMetadataItem(driver, GDAL_DMD_EXTENSIONS, nullptr);
    std::istringstream words(lower(extensions == nullptr ? "" : extensions));
    for (std::string word; words >> word;) {
      // Whole words are compared, so jp does not match jp2; leaving at the first match enters a
      // driver once.
      if (word == extension) {
        candidates.emplace_back(GDALGetDriverShortName(driver));
        break;
      }
    }
  }
  if (candidates.empty()) return "GTiff";
  if (candidates.size() == 1) return candidates.front();
  std::string names;
  for (const std::string& name : candidates) names += (names.empty() ? "" : ", ") + name;
  problem = "the extension ." + extensionOf(path) + " of " + path + " is that of several GDAL formats (" + names +
            "): -of names the one to write";
  return std::nullopt;
}

}  // namespace leemap::tools
