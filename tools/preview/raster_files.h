#pragma once
// The files of a preview, read from their image and documentation files: the elevations and the
// exposure classes of one run of the program, and the environment file that names their folder.
// Only regular files are read (a device or a FIFO is refused without waiting on it), images
// row by row and no further than their rows and columns, of at most the program's 3000 x 3000.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/idrisi_text.h"

namespace leemap::tools {

/// The most bytes read of an environment or a documentation file: many times the lines that
/// matter in either.
inline constexpr std::size_t TextFileLimit = std::size_t{1} << 20;

/// The values of an environment file that compose a raster's paths.
struct Environment {
  std::string folder;  // in this system's form; empty for the current folder
  std::string imageExt{ImageExtension};
  std::string docExt{DocExtension};
};

/// Where the files of a raster name are: a path prefix (the name, in the current folder or behind
/// a folder) and the extensions.
struct RasterPaths {
  std::string image;
  std::string doc;
};

/// The paths of NAME: NAME.img and NAME.doc, or, when an environment is given, the environment's
/// folder, NAME and its extensions joined as the program joins them.
RasterPaths rasterPaths(const std::string& name, const std::optional<Environment>& environment);

/// The environment file at `path` (a path of this system), read by the program's rules as far as
/// TextFileLimit: its data folder, turned into this system's form, and its extensions; the drive
/// is not used. Nothing and a reason when it cannot be read.
std::optional<Environment> readEnvironmentFile(const std::string& path, std::string& problem);

struct ElevationRaster {
  Documentation doc;
  std::vector<int16_t> cells;  // north row first
};

struct ClassRaster {
  Documentation doc;
  std::vector<uint8_t> cells;  // 1 Protected, 2 Exposed
  std::size_t unclassifiedCells = 0;  // cells of any other value
};

/// Reads a raster's documentation and image; nothing and a reason when a file is missing, not a
/// regular file or short, or the documentation is not of a binary image of the expected data
/// type within the program's size. Running out of memory throws std::bad_alloc.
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
