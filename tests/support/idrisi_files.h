#pragma once
// Environment and documentation files as a test writes them, CR LF line ends and all.

#include <string>
#include <string_view>
#include <vector>

#include "support/literal_classifier.h"

namespace leemap::testing {

/// An environment file of 17 lines whose values stand in column 41 behind 40-character labels.
std::string environmentFile(std::string_view drive = "no", std::string_view folder = "none",
                            std::string_view imageExt = ".img", std::string_view docExt = ".doc");

/// One labelled environment line: the label padded to 40 characters, then the value.
std::string environmentLine(std::string_view label, std::string_view value);

/// The values of a documentation file, one per line, written behind their labels.
struct DocValues {
  std::string title = "test raster";
  std::string dataType = "integer";
  std::string fileType = "binary";
  std::string columns = "4";
  std::string rows = "3";
  std::string refSystem = "plane";
  std::string refUnits = "m";
  std::string unitDist = "1.0000000";
  std::string minX = "0.0000000";
  std::string maxX = "120.0000000";
  std::string minY = "0.0000000";
  std::string maxY = "90.0000000";
  std::string posnError = "unknown";
  std::string resolution = "30.0000000";
  std::string minValue = "0";
  std::string maxValue = "100";
  std::string valueUnits = "m";
  std::string valueError = "unknown";
  std::string flagValue = "none";
  std::string flagDefn = "none";
  std::string legendCats = "0";
  std::vector<std::string> categories;
};

/// The documentation file, every line ending in CR LF.
std::string documentationFile(const DocValues& values);

/// The raster that the documentation values and the cells of its image describe, for the model
/// followed literally: the numbers read as the program reads them, the cell size derived from the
/// extent.
LiteralRaster documentedRaster(const DocValues& values, const std::vector<int16_t>& cells);
/// The image and the documentation file of a raster, as a test writes them.
struct RasterFiles {
  int rows;
  int columns;
  std::string image;
  std::string doc;
};

/// A raster of rolling hills with cells 30 m square.
RasterFiles hills(int rows, int columns);

/// The answers to the questions of a run, each ending in LF.
std::string answers(const std::vector<std::string>& lines);

/// The banner, as the console shows it.
inline const std::string Banner =
    "\n"
    "LEEMAP program / rev 15-Apr-1999\n"
    "Calculates topographic exposure to wind\n"
    "Classifies every cell of an elevation raster as protected or exposed\n"
    "Reads and writes rasters of the Idrisi geographic information system\n"
    "\n"
    "Top of map assumed to be North (0 degrees)\n"
    "Max. number of rows or columns      =   3000\n"
    "\n"
    "North   0     East   90     South   180     West   270\n"
    "NNE    22.5   ESE   112.5   SSW     202.5   WNW    292.5\n"
    "NE     45     SE    135     SW      225     NW     315\n"
    "ENE    67.5   SSE   157.5   WSW     247.5   NNW    337.5\n"
    "\n";

inline constexpr std::string_view EnvPrompt = "Path for Idrisi environment file    ? ";
inline constexpr std::string_view InputPrompt = "Name of input elevation file (.img) ? ";
inline constexpr std::string_view OutputPrompt = "Name of output exposure file (.img) ? ";
inline constexpr std::string_view WindPrompt = "Wind direction  (0-360 degrees)     ? ";
inline constexpr std::string_view AnglePrompt = "Inflection angle (0-89 degrees)     ? ";

/// What the console shows in a run that reaches "Done" with every answer in range.
std::string normalTranscript();

}  // namespace leemap::testing
