/*
 * Builds in memory the texts a run reads and the transcript it should show, along with matching
 * input for the literal model. DocValues feeds both documentationFile, which writes the text, and
 * documentedRaster, which makes the raster for the model, so the two describe the same data. hills
 * fills in a DocValues for a generated raster and returns its image and documentation together.
 */
#include "support/idrisi_files.h"

#include <cmath>
#include <string>

#include "numeric/number_forms.h"
#include "support/temp_folder.h"

namespace leemap::testing {

std::string environmentLine(std::string_view label, std::string_view value) {
  std::string line(label);
  // resize pads a short label but would also cut one longer than 40 characters, so the value
  // starts in column 41 either way.
  line.resize(40, ' ');
  line += value;
  return line + "\r\n";
}

std::string environmentFile(std::string_view drive, std::string_view folder, std::string_view imageExt,
                            std::string_view docExt) {
  std::string file = "GIS environment file\r\n" + std::string(40, '-') + "\r\n";
  file += environmentLine("Drive (no = current drive)", drive);
  file += environmentLine("Data folder (none = current folder)", folder);
  file += environmentLine("Image file extension", imageExt);
  file += environmentLine("Documentation file extension", docExt);
  file += environmentLine("Vector file extension", ".vec");
  file += environmentLine("Vector documentation file extension", ".dvc");
  file += environmentLine("Values file extension", ".val");
  file += environmentLine("Palette file extension", ".smp");
  file += environmentLine("Colour monitor", "yes");
  file += "\r\n" + std::string(40, '-') + "\r\n\r\n";
  file += environmentLine("Printer port", "lpt1");
  file += environmentLine("Plotter port", "com1");
  file += environmentLine("Digitizer port", "com2");
  return file;
}

std::string documentationFile(const DocValues& v) {
  std::string doc = "file title  : " + v.title + "\n" +
                    "data type   : " + v.dataType + "\n" +
                    "file type   : " + v.fileType + "\n" +
                    "columns     : " + v.columns + "\n" +
                    "rows        : " + v.rows + "\n" +
                    "ref. system : " + v.refSystem + "\n" +
                    "ref. units  : " + v.refUnits + "\n" +
                    "unit dist.  : " + v.unitDist + "\n" +
                    "min. X      : " + v.minX + "\n" +
                    "max. X      : " + v.maxX + "\n" +
                    "min. Y      : " + v.minY + "\n" +
                    "max. Y      : " + v.maxY + "\n" +
                    "pos'n error : " + v.posnError + "\n" +
                    "resolution  : " + v.resolution + "\n" +
                    "min. value  : " + v.minValue + "\n" +
                    "max. value  : " + v.maxValue + "\n" +
                    "value units : " + v.valueUnits + "\n" +
                    "value error : " + v.valueError + "\n" +
                    "flag value  : " + v.flagValue + "\n" +
                    "flag def'n  : " + v.flagDefn + "\n" +
                    "legend cats : " + v.legendCats + "\n";
  for (size_t i = 0; i < v.categories.size(); ++i) {
    std::string index = std::to_string(i);
    // The index is right-aligned in three places, so "category  0 : " also has 14 characters. An
    // index must not exceed 999, or the padding length would wrap below zero. The legend cats line
    // is not derived from this list; the caller sets both.
    doc += "category" + std::string(3 - index.size(), ' ') + index + " : " + v.categories[i] + "\n";
  }
  return crlf(doc);
}

LiteralRaster documentedRaster(const DocValues& v, const std::vector<int16_t>& cells) {
  auto number = [](const std::string& text) { return parseRealNum(text).value; };
  LiteralRaster raster;
  raster.rows = std::stoi(v.rows);
  raster.columns = std::stoi(v.columns);
  // The cells are taken as given, without comparing their number with rows x columns.
  raster.elevation = cells;
  raster.cellWidth = literalCellExtent(number(v.minX), number(v.maxX), raster.columns);
  raster.cellHeight = literalCellExtent(number(v.minY), number(v.maxY), raster.rows);
  raster.minY = number(v.minY);
  raster.maxY = number(v.maxY);
  raster.refSystem = v.refSystem;
  raster.valueUnits = v.valueUnits;
  return raster;
}

RasterFiles hills(int rows, int columns) {
  std::vector<int16_t> cells;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // The waves give 380 to 620 and the remainder adds 0 to 16, well inside int16_t. The cast
      // drops the fraction: row 1, column 0 is 500 + 43.39 + 7, stored as 550.
      cells.push_back(static_cast<int16_t>(500 + 120 * std::sin(r * 0.37) * std::cos(c * 0.23) + (r * 7 + c * 13) % 17));
    }
  }
  DocValues v;
  v.rows = std::to_string(rows);
  v.columns = std::to_string(columns);
  // With the minimum left at 0, 4 columns give a maximum of 120, so each cell spans 30.
  v.maxX = std::to_string(30 * columns) + ".0000000";
  v.maxY = std::to_string(30 * rows) + ".0000000";
  return {rows, columns, cellBytes(cells), documentationFile(v)};
}

std::string answers(const std::vector<std::string>& lines) {
  std::string text;
  // The last answer gets its LF too, and an empty string becomes an empty line.
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string normalTranscript() {
  // The prompts follow one another without line breaks, since the piped answers and their LFs are
  // not part of this text.
  return Banner + std::string(EnvPrompt) + std::string(InputPrompt) + std::string(OutputPrompt) +
         std::string(WindPrompt) + std::string(AnglePrompt) + "Done\n";
}

}  // namespace leemap::testing
