/*
 * Loads golden cases from disk and computes the classes the literal model gives them. goldenCases
 * finds the folders and goldenCase takes the names and wind settings from the answers;
 * goldenRaster uses the input name to read the raster, which literalImageOf classifies with the
 * case's wind and angle.
 */
#include "support/golden_case.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "numeric/number_forms.h"

namespace leemap::testing {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline removes only the LF, so the CR of a CR LF ending is dropped here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // Inserting an empty file's buffer sets the failbit of bytes, but str() still returns the right,
  // empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

GoldenCase goldenCase(const std::filesystem::path& folder) {
  GoldenCase c{folder, fileBytes(folder / "answers.txt"), "", "", "", ""};
  std::vector<std::string> answers = linesOf(c.answers);
  if (answers.size() < 5) throw std::runtime_error(folder.string() + ": answers.txt holds fewer than 5 answers");
  c.inputName = answers[1];
  c.outputName = answers[2];
  c.wind = answers[3];
  c.angle = answers[4];
  return c;
}

std::vector<GoldenCase> goldenCases(const std::filesystem::path& root) {
  std::vector<GoldenCase> cases;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.is_directory()) cases.push_back(goldenCase(entry.path()));
  }
  // directory_iterator gives no fixed order, so sorting keeps the order of cases the same between
  // runs.
  std::sort(cases.begin(), cases.end(), [](const GoldenCase& a, const GoldenCase& b) { return a.folder < b.folder; });
  return cases;
}

LiteralRaster goldenRaster(const GoldenCase& c) {
  std::vector<std::string> doc = linesOf(fileBytes(c.folder / (c.inputName + ".doc")));
  if (doc.size() < 17) throw std::runtime_error(c.folder.string() + ": the documentation is too short");
  // Lines are counted from 1 as in the documentation. In "columns     : 4" the label fills 14
  // characters, leaving "4"; a shorter line makes substr throw.
  auto value = [&](size_t line) { return doc[line - 1].substr(14); };
  auto number = [&](size_t line) {
    std::string text = value(line);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return parseRealNum(text).value;
  };
  LiteralRaster raster;
  raster.columns = std::stoi(value(4));
  raster.rows = std::stoi(value(5));
  raster.refSystem = value(6);
  raster.cellWidth = literalCellExtent(number(9), number(10), raster.columns);
  raster.cellHeight = literalCellExtent(number(11), number(12), raster.rows);
  raster.minY = number(11);
  raster.maxY = number(12);
  raster.valueUnits = value(17);
  std::string image = fileBytes(c.folder / (c.inputName + ".img"));
  // Each cell is two bytes, low byte first: 0x0C 0xFE gives 0xFE0C, or 65036, which becomes -500
  // as int16_t. The loop condition skips a last unpaired byte.
  for (size_t n = 0; n + 1 < image.size(); n += 2) {
    auto low = static_cast<uint8_t>(image[n]);
    auto high = static_cast<uint8_t>(image[n + 1]);
    raster.elevation.push_back(static_cast<int16_t>(static_cast<uint16_t>(low | high << 8)));
  }
  return raster;
}

std::string literalImageOf(const GoldenCase& c) {
  return classifyLiterally(goldenRaster(c), parseRealNum(c.wind).value, parseRealNum(c.angle).value).image;
}

}  // namespace leemap::testing
