#pragma once
// The Idrisi documentation and environment files as the companion tools write them, and the
// documentation as they read it. The labels, widths, lengths, words and path form are the
// program's (idrisi/, files/); what is here is the tools' own: the number forms they write (seven
// decimals of the full value), a documentation reader that takes more than the program's (lines
// ending in LF alone, blanks around numbers, any number form that strtod reads), and the
// environment file they write for a data folder of this system.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idrisi/environment.h"
#include "idrisi/raster_doc.h"
#include "raster/raster_grid.h"

namespace leemap::tools {

/// The extensions of the rasters that the tools write, and that they take where no environment
/// file names others.
inline constexpr std::string_view ImageExtension = ".img";
inline constexpr std::string_view DocExtension = ".doc";

/// The items of a documentation file, in the order of its lines.
struct Documentation {
  std::string title;
  std::string dataType{DataTypeWords[IntegerDataType]};
  std::string fileType{FileTypeWords[BinaryFileType]};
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
/// "none" for the folder a run starts in) and the extensions ImageExtension and DocExtension.
std::string environmentText(std::string_view dataFolder = NoneWord);

/// An absolute folder of this system ("/home/me/run") as an environment file's data folder
/// names it ("\home\me\run\"), or nothing when it cannot: longer than DataFolderLength, a
/// folder that the program's path form does not take back to this one (a "\" in it, a ":" where
/// the program takes a drive), or one holding a line end, a Ctrl+Z or a NUL.
std::optional<std::string> environmentFolder(std::string_view hostFolder);

/// A raster name given with its image extension ("dem.img" for the raster dem), as the tools
/// also take it: the name without the extension, or nothing when it does not end in it.
std::optional<std::string> nameWithoutExtension(std::string_view name, std::string_view extension);

}  // namespace leemap::tools
