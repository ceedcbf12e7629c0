#pragma once
// The output name of an import: a raster name as the program's name questions take it, possibly
// behind a folder of this system.

#include <optional>
#include <string>
#include <string_view>

#include "common/idrisi_text.h"

namespace leemap::tools {

struct RasterTarget {
  std::string folder;  // empty for the current folder, otherwise ending in "/"
  std::string name;    // at most RasterNameLength characters
  std::string imagePath() const { return folder + name + std::string(ImageExtension); }
  std::string docPath() const { return folder + name + std::string(DocExtension); }
  std::string environmentPath() const { return folder + std::string(EnvFileName); }
};

/// The folder and name of NAME (a name, or a path whose last part is the name), or the reason
/// it cannot be a raster name: empty, longer than the program keeps, holding a "\" (a folder
/// separator to the program) or a ":" (a drive to the program), a blank or a control character.
std::optional<RasterTarget> rasterTarget(std::string_view path, std::string& problem);

}  // namespace leemap::tools
