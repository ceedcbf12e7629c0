#pragma once
// The documentation file of a raster: one item a line, each behind a label of 14 characters.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "numeric/real_num.h"

namespace leemap {

/// The most legend categories that a documentation file holds.
inline constexpr int MaxLegendCats = 255;
/// The longest text item (title, reference system, value units, flag definition, category name).
inline constexpr int DocTextLength = 66;
inline constexpr int RefUnitsLength = 3;
/// A data type or file type word is compared on its first 14 characters.
inline constexpr int DocWordLength = 14;

/// The labels of the lines, shared by the reader (which only counts their width) and the writer.
namespace doc_label {
inline constexpr int Width = 14;
inline constexpr std::string_view Title = "file title  : ";
inline constexpr std::string_view DataType = "data type   : ";
inline constexpr std::string_view FileType = "file type   : ";
inline constexpr std::string_view Columns = "columns     : ";
inline constexpr std::string_view Rows = "rows        : ";
inline constexpr std::string_view RefSystem = "ref. system : ";
inline constexpr std::string_view RefUnits = "ref. units  : ";
inline constexpr std::string_view UnitDist = "unit dist.  : ";
inline constexpr std::string_view MinX = "min. X      : ";
inline constexpr std::string_view MaxX = "max. X      : ";
inline constexpr std::string_view MinY = "min. Y      : ";
inline constexpr std::string_view MaxY = "max. Y      : ";
inline constexpr std::string_view PosnError = "pos'n error : ";
inline constexpr std::string_view Resolution = "resolution  : ";
inline constexpr std::string_view MinValue = "min. value  : ";
inline constexpr std::string_view MaxValue = "max. value  : ";
inline constexpr std::string_view ValueUnits = "value units : ";
inline constexpr std::string_view ValueError = "value error : ";
inline constexpr std::string_view FlagValue = "flag value  : ";
inline constexpr std::string_view FlagDefn = "flag def'n  : ";
inline constexpr std::string_view LegendCats = "legend cats : ";
/// A category line's label: this word, the index right-aligned in 3 characters, then " : ".
inline constexpr std::string_view Category = "category";
inline constexpr std::string_view CategorySeparator = " : ";
}  // namespace doc_label

/// The words of the data type and file type lines; the code of a word is its place here.
inline constexpr std::array<std::string_view, 4> DataTypeWords = {"integer", "real", "byte", "word"};
inline constexpr std::array<std::string_view, 3> FileTypeWords = {"ascii", "binary", "packed binary"};
inline constexpr int16_t IntegerDataType = 0;
inline constexpr int16_t RealDataType = 1;
inline constexpr int16_t ByteDataType = 2;
inline constexpr int16_t BinaryFileType = 1;
/// The code of a word that is none of the known ones.
inline constexpr int16_t UnknownTypeCode = 999;

/// The words that stand where an item has no value: "unknown" for the position error, the
/// resolution and the value error, "none" for the flag value and its definition, "unspecified"
/// for the value units.
inline constexpr std::string_view UnknownWord = "unknown";
inline constexpr std::string_view NoneWord = "none";
inline constexpr std::string_view UnspecifiedWord = "unspecified";

/// The label of category line `index`: "category", the index right-aligned in 3 characters, " : ".
std::string categoryLabel(int index);

struct RasterDoc {
  std::string title;
  int16_t dataType = 0;
  int16_t fileType = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  std::string refSystem;
  std::string refUnits;
  RealNum unitDist, minX, maxX, minY, maxY;
  // The optional items: none where the line holds no number ("unknown", "none").
  std::optional<RealNum> posnError;
  std::optional<RealNum> resolution;
  RealNum minValue, maxValue;
  std::string valueUnits;
  std::optional<RealNum> valueError;
  std::optional<RealNum> flagValue;
  std::string flagDefn;
  int16_t legendCats = 0;
  std::array<std::string, MaxLegendCats> categoryNames;
  // Derived beside the items, in reference units: (maxX - minX) / columns and (maxY - minY) / rows.
  RealNum cellWidth, cellHeight;
};

/// The longest raster name: the name questions keep the first 8 characters of an answer.
inline constexpr int RasterNameLength = 8;

/// The path of a raster's documentation file or image: drive, folder, name and extension joined.
std::string rasterPath(std::string_view drive, std::string_view folder, std::string_view name,
                       std::string_view extension);

}  // namespace leemap
