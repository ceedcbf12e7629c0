#pragma once
// The two rasters of a preview, read from their image and documentation files: the elevations
// and the exposure classes of one run of the program.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/idrisi_text.h"

namespace leemap::tools {

/// Where the files of a raster name are: a path prefix (the name, in the current folder or behind
/// a folder) and the extensions.
struct RasterPaths {
  std::string image;
  std::string doc;
};

/// The paths of NAME: NAME.img and NAME.doc, or, when an environment is given, the environment's
/// folder, NAME and its extensions joined as the program joins them.
RasterPaths rasterPaths(const std::string& name, const std::optional<Environment>& environment);

struct ElevationRaster {
  Documentation doc;
  std::vector<int16_t> cells;  // north row first
};

struct ClassRaster {
  Documentation doc;
  std::vector<uint8_t> cells;  // 1 Protected, 2 Exposed
};

/// Reads a raster's documentation and image; nothing and a reason when a file is missing or
/// short, or the documentation is not of a binary image of the expected data type.
std::optional<ElevationRaster> readElevationRaster(const RasterPaths& paths, std::string& problem);
std::optional<ClassRaster> readClassRaster(const RasterPaths& paths, std::string& problem);

/// The wind direction and the inflection angle named by an exposure raster's title
/// ("Wind direction 200.0   Inflection  6.0").
struct WindTitle {
  double direction = 0;
  double inflection = 0;
};
std::optional<WindTitle> parseWindTitle(const std::string& title);

}  // namespace leemap::tools
