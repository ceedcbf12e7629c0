#pragma once
// The Idrisi documentation and environment files as the companion tools write and read them:
// CR LF text files, documentation lines behind 14-character labels, environment values from
// column 41 behind 40-character labels.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idrisi/raster_doc.h"
#include "files/host_files.h"
#include "raster/raster_grid.h"

namespace leemap::tools {

/// The longest text item of a documentation file that the program keeps.
inline constexpr std::size_t DocTextLength = static_cast<std::size_t>(leemap::DocTextLength);
/// The longest raster name that the program's name questions keep.
inline constexpr std::size_t RasterNameLength = 8;

/// The items of a documentation file, in the order of its lines.
struct Documentation {
  std::string title;
  std::string dataType = "integer";
  std::string fileType = "binary";
  int columns = 0;
  int rows = 0;
  std::string refSystem = "plane";
  std::string refUnits = "m";
  double unitDist = 1.0;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  std::optional<double> posnError;
  std::optional<double> resolution;
  double minValue = 0, maxValue = 0;
  std::string valueUnits = "m";
  std::optional<double> valueError;
  std::optional<double> flagValue;
  std::string flagDefn;  // empty: written as "none"
  std::vector<std::string> categories;
};

/// A real number in the form of the documentation's coordinate lines: 7 decimals, no exponent,
/// and no "-" in front of a value that rounds to zero.
std::string sevenDecimals(double value);

/// The documentation file's text, every line ending in CR LF. Texts are written as they stand
/// (callers keep them within DocTextLength and free of line ends).
std::string documentationText(const Documentation& doc);

/// The items of a documentation file's text; lines may end in CR LF or LF. Items that are not
/// numbers where numbers belong, or a file of fewer than 21 lines, give nothing and a reason.
std::optional<Documentation> parseDocumentation(std::string_view text, std::string& problem);

/// An environment file of 17 lines naming no drive, the data folder (in the program's form, or
/// "none" for the folder a run starts in) and the extensions .img and .doc.
std::string environmentText(std::string_view dataFolder = "none");

/// The longest data folder that an environment file holds.
inline constexpr std::size_t EnvFolderLength = 40;

/// An absolute folder of this system ("/home/me/run") as an environment file's data folder
/// names it ("\home\me\run\"), or nothing when it cannot: longer than EnvFolderLength, or
/// holding a character that the program reads otherwise (a "\", a ":" where the program
/// takes a drive, a line end, a Ctrl+Z).
std::optional<std::string> environmentFolder(std::string_view hostFolder);

/// A raster name given with its image extension ("dem.img" for the raster dem), as the tools
/// also take it: the name without the extension, or nothing when it does not end in it.
std::optional<std::string> nameWithoutExtension(std::string_view name, std::string_view extension);

/// The values of an environment file that compose a raster's paths.
struct Environment {
  std::string folder;  // empty for the current folder
  std::string imageExt = ".img";
  std::string docExt = ".doc";
};

/// Lines 4 to 6 of an environment file's text (lines end in CR, as the program reads them);
/// the folder "none" is the current folder, and a folder in the program's form (drive prefix,
/// "\" between folders) is turned into this system's form.
Environment parseEnvironment(std::string_view text);

}  // namespace leemap::tools
