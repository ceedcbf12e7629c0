// Makes the golden cases of tests/golden/: for each wind quadrant a raster that the
// row-direction sweep classifies and one that the column-direction sweep classifies, plus the
// sample run. Each raster falls away from the wind a little less steeply than the inflection angle, with a little
// roughness and a few spikes, so that many of its cells lie within a unit or two of a sheltering
// surface. The expected image comes from the model followed literally; the expected
// documentation is that of a run of the built program, whose image must be the same.
//
//   build/tests/leemap_make_golden SOURCE_FOLDER
//
// Run it once when the cases change, and commit what it writes; the golden test checks both.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "numeric/number_forms.h"
#include "support/golden_case.h"
#include "support/idrisi_files.h"
#include "support/literal_classifier.h"
#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace leemap;
using namespace leemap::testing;

namespace {

struct Recipe {
  const char* name;
  int rows, columns;
  double cellWidth, cellHeight;  // in the units of the extent
  const char* wind;
  const char* angle;
  const char* refSystem = "plane";
  const char* refUnits = "m";
  double minX = 0, minY = 0;
};

const Recipe Recipes[] = {
    {"ne-rows", 24, 31, 30, 30, "60", "6"},
    {"ne-columns", 31, 24, 30, 20, "20", "10"},
    {"se-rows", 20, 40, 30, 30, "110", "12.5"},
    {"se-columns", 40, 30, 0.001, 0.001, "160", "6", "lat/long", "deg", -71, 40},
    {"sw-rows", 33, 27, 20, 10, "250", "8"},
    {"sw-columns", 40, 40, 10, 10, "200", "3"},
    {"nw-rows", 12, 9, 89.9940673, 89.9940673, "290", "6"},
    {"nw-columns", 40, 36, 30, 30, "337.5", "45"},
};

std::string fixed(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.7f", value);
  return text;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

/// Elevations that fall away from the wind at the tangent of the angle, in file order.
std::vector<int16_t> terrain(const Recipe& r, const LiteralRaster& raster, uint32_t seed) {
  LiteralWind wind = literalWind(parseRealNum(r.wind).value, parseRealNum(r.angle).value);
  LiteralCellSize cells = literalGroundCellSize(raster);
  double a = (wind.mappedDirection.value - 270) * std::numbers::pi / 180;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-2, 2);
  std::uniform_int_distribution<int> spike(0, 24);
  std::vector<int16_t> elevation(static_cast<size_t>(r.rows * r.columns));
  for (int k = 1; k <= r.rows; ++k) {
    for (int i = 1; i <= r.columns; ++i) {
      // The distance downwind in processing order, from the upper left corner.
      double along = (i - 1) * cells.width.value * std::cos(a) + (k - 1) * cells.height.value * std::sin(a);
      double height = 2000 - along * 0.97 * wind.tanInflection.value + noise(random);
      if (spike(random) == 0) height += 5 + 10 * noise(random) * noise(random);
      int fileRow = wind.rowsTopDown ? k : r.rows - k + 1;
      int fileColumn = wind.columnsLeftToRight ? i : r.columns - i + 1;
      elevation[static_cast<size_t>((fileRow - 1) * r.columns + fileColumn - 1)] =
          static_cast<int16_t>(std::lround(height));
    }
  }
  return elevation;
}

/// Runs the program on the case in a temporary copy: its output image and documentation.
std::pair<std::string, std::string> runOf(const GoldenCase& c, const std::vector<std::string>& inputs) {
  TempFolder work;
  for (const std::string& name : inputs) work.write(name, fileBytes(c.folder / name));
  RunResult result = runProgram(work.path(), c.answers);
  if (result.exitStatus != 0) throw std::runtime_error(c.folder.string() + ": the run failed: " + result.err);
  return {work.read(c.outputName + ".img"), work.read(c.outputName + ".doc")};
}

/// Writes the expected image of the model and the run's documentation; the run's image must agree.
void writeExpected(const GoldenCase& c, const std::vector<std::string>& inputs) {
  std::string image = literalImageOf(c);
  auto [runImage, runDoc] = runOf(c, inputs);
  LiteralRaster raster = goldenRaster(c);
  ::testing::AssertionResult same = sameClasses(runImage, image, raster.rows, raster.columns);
  if (!same) throw std::runtime_error(c.folder.string() + ": " + same.message());
  writeFile(c.folder / (c.outputName + ".img"), image);
  writeFile(c.folder / (c.outputName + ".doc"), runDoc);
  size_t protectedCells = static_cast<size_t>(std::count(image.begin(), image.end(), '\1'));
  std::printf("%s: %zu of %zu cells Protected\n", c.folder.filename().c_str(), protectedCells, image.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SOURCE_FOLDER\n", argv[0]);
    return 2;
  }
  fs::path source = argv[1];
  fs::path root = source / "tests" / "golden";
  uint32_t seed = 1;
  for (const Recipe& r : Recipes) {
    fs::path folder = root / r.name;
    fs::create_directories(folder);
    DocValues doc;
    doc.title = std::string("golden case ") + r.name;
    doc.columns = std::to_string(r.columns);
    doc.rows = std::to_string(r.rows);
    doc.refSystem = r.refSystem;
    doc.refUnits = r.refUnits;
    doc.minX = fixed(r.minX);
    doc.maxX = fixed(r.minX + r.columns * r.cellWidth);
    doc.minY = fixed(r.minY);
    doc.maxY = fixed(r.minY + r.rows * r.cellHeight);
    doc.resolution = fixed(r.cellWidth);
    LiteralRaster raster = documentedRaster(doc, {});
    std::vector<int16_t> cells = terrain(r, raster, seed++);
    auto [low, high] = std::minmax_element(cells.begin(), cells.end());
    doc.minValue = std::to_string(*low);
    doc.maxValue = std::to_string(*high);
    writeFile(folder / "dem.img", cellBytes(cells));
    writeFile(folder / "dem.doc", documentationFile(doc));
    writeFile(folder / "idrisi.env", environmentFile());
    writeFile(folder / "answers.txt", answers({".", "dem", "out", r.wind, r.angle}));
    writeExpected(goldenCase(folder), {"dem.img", "dem.doc", "idrisi.env"});
  }
  // The sample run of the README.
  fs::path folder = root / "sample";
  fs::create_directories(folder);
  for (const char* name : {"olinda.img", "olinda.doc", "idrisi.env", "answers.txt"}) {
    fs::copy_file(source / "sample" / name, folder / name, fs::copy_options::overwrite_existing);
  }
  writeExpected(goldenCase(folder), {"olinda.img", "olinda.doc", "idrisi.env"});
  return 0;
}
