// Exposure runs as their users see them: the wind questions, the classes written for every
// quadrant of the wind, and the ends of the runs that cannot classify. Every image written is
// compared with the classes of the model followed literally.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "support/e2e_case.h"
#include "idrisi/raster_checks.h"
#include "numeric/number_forms.h"
#include "support/idrisi_files.h"
#include "support/literal_classifier.h"

namespace leemap::testing {
namespace {

const std::string Env = environmentFile();
// The transcript of a run that ends at its first wind question. Cases that get further append the
// prompts that follow.
const std::string UpToWind =
    Banner + std::string(EnvPrompt) + std::string(InputPrompt) + std::string(OutputPrompt) + std::string(WindPrompt);

std::string fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7f", value);
  return text;
}

/// A raster of `rows` x `columns` cells in file order, the top row first.
struct Raster {
  int rows = 0;
  int columns = 0;
  std::vector<int16_t> cells;

  // Row and column count from 0 here, unlike the processing rows of the streams, and are not
  // checked: with 4 columns, at(1, 2) is cells[6].
  int16_t at(int r, int c) const { return cells[static_cast<size_t>(r * columns + c)]; }
};

/// The documentation values of a raster of cells `cellWidth` wide and `cellHeight` high, in metres.
DocValues documentationValues(int rows, int columns, double cellWidth, double cellHeight) {
  // The extent is set through the maxima alone, so the cells get the size asked for only while the
  // default minima are 0. The resolution takes the width even where the height differs, as with
  // cells of 30 x 20.
  DocValues doc;
  doc.columns = std::to_string(columns);
  doc.rows = std::to_string(rows);
  doc.maxX = fixed(columns * cellWidth);
  doc.maxY = fixed(rows * cellHeight);
  doc.resolution = fixed(cellWidth);
  return doc;
}

std::string documentation(int rows, int columns, double cellWidth, double cellHeight) {
  return documentationFile(documentationValues(rows, columns, cellWidth, cellHeight));
}

/// Compares an output image with the classes that the model followed literally gives the raster
/// of these documentation values and cells, for the wind and angle answered.
void expectLiteralClasses(const std::string& image, const DocValues& doc, const std::vector<int16_t>& cells,
                          const std::string& wind, const std::string& angle, const std::string& context) {
  LiteralRaster raster = documentedRaster(doc, cells);
  // The model gets its numbers from the same text that the program was given as answers. The parse
  // result is used unchecked, so both texts must be valid numbers.
  LiteralClasses model = classifyLiterally(raster, parseRealNum(wind).value, parseRealNum(angle).value);
  EXPECT_TRUE(sameClasses(image, model.image, raster.rows, raster.columns))
      << context << ": wind " << wind << ", angle " << angle;
}

/// Hills and valleys: a few broad rises of different heights and widths on a tilted plane, with
/// a little roughness, so that the lee of every hill holds protected cells.
Raster terrain(int rows, int columns, uint32_t seed) {
  // A fixed seed repeats the raster from run to run, but the standard leaves the algorithms of the
  // distributions open, so another library may give other heights. The expected classes are
  // therefore computed from the raster, not stored.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  struct Hill {
    double row, column, height, radius;
  };
  std::vector<Hill> hills;
  for (int n = 0; n < 7; ++n) {
    // Braces evaluate their values from left to right, so the draws always fall to the same
    // members. Each hill has its centre inside the raster, a height from 60 to 460 and a radius
    // from 2 to 10 cells.
    hills.push_back({unit(random) * rows, unit(random) * columns, 60 + 400 * unit(random), 2 + 8 * unit(random)});
  }
  double tiltRows = 6 * unit(random) - 3;
  double tiltColumns = 6 * unit(random) - 3;
  std::uniform_int_distribution<int> roughness(-4, 4);
  Raster raster{rows, columns, {}};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      double height = 300 + tiltRows * r + tiltColumns * c;
      for (const Hill& h : hills) {
        double d2 = (r - h.row) * (r - h.row) + (c - h.column) * (c - h.column);
        // A bell shape: the full height at the centre and about 0.61 of it at a distance of one
        // radius. Distances are counted in cells, whatever the size of the cells on the ground.
        height += h.height * std::exp(-d2 / (2 * h.radius * h.radius));
      }
      // The sum has to fit 16 bits. For 40 x 55 cells the tilted plane takes at most 117 + 162
      // from 300, and seven hills add at most 3220, so the heights stay between about 17 and 3803.
      // A much larger raster would need this worked out again.
      raster.cells.push_back(static_cast<int16_t>(std::lround(height) + roughness(random)));
    }
  }
  return raster;
}

/// The grid of cells (elevations or class bytes) rearranged: `from` gives, for a place of the
/// new grid, the place of the old grid whose cell goes there.
template <typename Cells, typename From>
Cells rearranged(const Cells& cells, int rows, int columns, From from) {
  // The copy only supplies the size and the type; the loop reads from the untouched `cells`, since
  // a place already overwritten may still be wanted for another one. This serves elevation vectors
  // and class strings alike.
  Cells result = cells;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      auto [oldRow, oldColumn] = from(r, c);
      result[static_cast<size_t>(r * columns + c)] = cells[static_cast<size_t>(oldRow * columns + oldColumn)];
    }
  }
  return result;
}

struct Transform {
  const char* name;
  // A plain function pointer, so the lambdas given below cannot capture anything and get the
  // raster's size as arguments.
  std::pair<int, int> (*from)(int r, int c, int rows, int columns);
  double (*direction)(double d);  // the wind direction that goes with the transformed raster
  std::vector<double> directions;  // the directions of the original raster to try
};

std::vector<double> directionsFrom(double first, double last, double step, std::vector<double> more) {
  // The step used here, 7.5, is exact in binary, so the sum meets `last` exactly and includes it.
  // A step such as 0.1 gathers rounding errors and could miss the end.
  for (double d = first; d <= last; d += step) more.push_back(d);
  return more;
}

// East and west change places: a wind from 90 becomes one from 270. Direction 0 becomes 360, so
// the two ways to answer north are compared as well. The extra directions lie half a degree beside
// the axes and the diagonals of square cells.
const Transform LeftRight{"mirrored left to right",
                          [](int r, int c, int, int columns) { return std::pair{r, columns - 1 - c}; },
                          [](double d) { return 360 - d; },
                          directionsFrom(0, 360, 7.5,
                                         {44.5, 45.5, 89.5, 90.5, 134.5, 135.5, 179.5, 180.5, 269.5, 314.5})};
// North and south change places: 225 becomes 315 and 180 becomes 360. The directions start at 180
// because a smaller one would give more than 360, which the wind question refuses.
const Transform TopBottom{"mirrored top to bottom",
                          [](int r, int c, int rows, int) { return std::pair{rows - 1 - r, c}; },
                          [](double d) { return 540 - d; },
                          directionsFrom(180, 270, 7.5, {180.5, 224.5, 225.5, 269.5})};
// The wind turns with the raster: 90 becomes 270 and 180 becomes 360. Past 180 the result would
// leave the accepted range.
const Transform Turned{"turned through 180 degrees",
                       [](int r, int c, int rows, int columns) { return std::pair{rows - 1 - r, columns - 1 - c}; },
                       [](double d) { return d + 180; },
                       directionsFrom(90, 180, 7.5, {90.5, 134.5, 135.5, 179.5})};

std::string degrees(double d) {
  // One decimal is enough for the directions of the transforms, all multiples of 0.5, so the text
  // is exact. It serves both as the answer and as part of the key under which classes are kept.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", d);
  return text;
}

/// Runs the program in the folder on an input raster and gives its output image.
std::string classesOf(const TempFolder& folder, const std::string& input, const std::string& direction,
                      const std::string& angle) {
  RunResult result = runProgram(folder.path(), answers({".", input, "out", direction, angle}));
  EXPECT_EQ(result.exitStatus, 0) << input << " at " << direction << ": " << result.err;
  EXPECT_EQ(result.out, normalTranscript()) << input << " at " << direction;
  // The folder is used for run after run, so an image may be left from the run before; the checks
  // of status and transcript above are what shows a failed run. Without an image the result is
  // empty.
  return folder.exists("out.img") ? folder.read("out.img") : std::string();
}

// Each raster is classified as it is and then moved, with the wind moved alike. Both images are
// compared with the literal model, and the second, moved back, with the first. The moved runs go
// through the rows and columns in other orders, so a slip in one order of processing shows as a
// difference.
TEST(ExposureRuns, MirroringOrTurningTheRasterAndTheWindTogetherMovesTheClassesAlike) {
  constexpr int Rows = 40;
  constexpr int Columns = 55;
  long protectedCells = 0;
  long cells = 0;
  // With cells of 30 x 20 the diagonal no longer lies at 45 degrees, so row and column distances
  // mixed up would show.
  for (auto [cellWidth, cellHeight] : {std::pair{30.0, 30.0}, {30.0, 20.0}}) {
    TempFolder folder;
    folder.write("idrisi.env", Env);
    Raster original = terrain(Rows, Columns, cellWidth == cellHeight ? 1 : 2);
    DocValues values = documentationValues(Rows, Columns, cellWidth, cellHeight);
    std::string doc = documentationFile(values);
    folder.write("dem.img", cellBytes(original.cells));
    folder.write("dem.doc", doc);
    // Kept for one cell size only, as the next size has another raster. Directions such as 180
    // occur in more than one transform, and the original is then run once for each angle.
    std::map<std::string, std::string> originalClasses;
    for (const Transform* t : {&LeftRight, &TopBottom, &Turned}) {
      std::vector<int16_t> moved = rearranged(original.cells, Rows, Columns,
                                              [&](int r, int c) { return t->from(r, c, Rows, Columns); });
      folder.write("moved.img", cellBytes(moved));
      folder.write("moved.doc", doc);
      int n = 0;
      for (double d : t->directions) {
        // The angles alternate along the list: 12.5 for the first direction, 6 for the second. The
        // same direction can thus meet another angle in another transform, which is why the key
        // holds both.
        std::string angle = n++ % 2 ? "6" : "12.5";
        std::string key = degrees(d) + "/" + angle;
        if (!originalClasses.contains(key)) {
          originalClasses[key] = classesOf(folder, "dem", degrees(d), angle);
          expectLiteralClasses(originalClasses[key], values, original.cells, degrees(d), angle, "the original");
        }
        // The reference stays valid while the map grows, as std::map does not move its elements.
        const std::string& expected = originalClasses[key];
        std::string classes = classesOf(folder, "moved", degrees(t->direction(d)), angle);
        expectLiteralClasses(classes, values, moved, degrees(t->direction(d)), angle, t->name);
        // This must stop the test: `rearranged` indexes Rows x Columns cells unchecked, and a
        // failed run may have given an empty string.
        ASSERT_EQ(classes.size(), size_t{Rows * Columns});
        // The same `from` moves the classes back because each of the three transforms undoes
        // itself: column 3 goes to 51 and 51 to 3. A quarter turn would need its inverse here.
        std::string movedBack =
            rearranged(classes, Rows, Columns, [&](int r, int c) { return t->from(r, c, Rows, Columns); });
        // Compared inside EXPECT_TRUE so that a failure prints the wind and the angle instead of
        // 2200 raw bytes.
        EXPECT_TRUE(movedBack == expected) << "cells " << cellWidth << " x " << cellHeight << ", " << t->name
                                           << ": wind " << degrees(d) << " against " << degrees(t->direction(d))
                                           << ", angle " << angle;
        protectedCells += std::count(expected.begin(), expected.end(), '\1');
        cells += static_cast<long>(expected.size());
      }
    }
  }
  // The rasters must give both classes in earnest.
  EXPECT_GT(protectedCells, cells / 10);
  // The 93 directions over two cell sizes compare 186 images of 2200 cells, 409200 in all, so the
  // Protected cells must number between 40920 and 368280. An image nearly all of one class would
  // agree with its mirror image too easily.
  EXPECT_LT(protectedCells, cells * 9 / 10);
}

TEST(ExposureRuns, BothSweepsAgreeOnTheCellDiagonal) {
  // On either side of the diagonal direction the other sweep runs; close to it both follow the
  // diagonal lines of the cells, so the classes are the same.
  constexpr int Rows = 40;
  constexpr int Columns = 55;
  struct Case {
    double cellWidth, cellHeight;
    std::vector<const char*> directions;  // each group of three must agree
  };
  // The diagonal of a cell 30 wide and 15 high lies at atan(30 / 15), about 63.435 degrees from
  // north, and its mirror image at 360 - 63.435 = 296.565. The directions are kept as text because
  // `degrees` would round them to one decimal.
  for (const Case& c : std::initializer_list<Case>{
           {30, 30, {"44.999", "45", "45.001", "134.999", "135", "135.001", "224.999", "225", "225.001", "314.999",
                     "315", "315.001"}},
           {30, 15, {"296.564", "296.565", "296.566", "63.434", "63.435", "63.436"}},
       }) {
    TempFolder folder;
    Raster raster = terrain(Rows, Columns, 3);
    DocValues values = documentationValues(Rows, Columns, c.cellWidth, c.cellHeight);
    folder.write("idrisi.env", Env);
    folder.write("dem.img", cellBytes(raster.cells));
    folder.write("dem.doc", documentationFile(values));
    // Takes the directions three at a time; a list whose length is no multiple of three would be
    // read past its end.
    for (size_t n = 0; n < c.directions.size(); n += 3) {
      std::string below = classesOf(folder, "dem", c.directions[n], "8");
      std::string at = classesOf(folder, "dem", c.directions[n + 1], "8");
      std::string beyond = classesOf(folder, "dem", c.directions[n + 2], "8");
      for (size_t m = 0; m < 3; ++m) {
        expectLiteralClasses(m == 0 ? below : m == 1 ? at : beyond, values, raster.cells, c.directions[n + m], "8",
                             "near the diagonal");
      }
      EXPECT_TRUE(below == at && at == beyond) << c.cellWidth << " x " << c.cellHeight << " at " << c.directions[n + 1];
      // Three images without a Protected cell would agree whatever the sweeps did.
      EXPECT_NE(std::count(at.begin(), at.end(), '\1'), 0);
    }
  }
}

TEST(ExposureRuns, RowCountsAroundWholeBlocksAndTakesOfRows) {
  // The rows after the first go in takes of up to 32 and, within a take, in blocks of 16 where
  // the sweep takes them: rasters whose last take holds a block and a row more or less, or ends a
  // row short of a block, in both sweeps and every quadrant (rows top down and bottom up, columns
  // either way).
  struct Case {
    int rows, columns;
  };
  const char* const winds[] = {"30", "60", "120", "150", "210", "240", "300", "330"};
  for (const Case& c : std::initializer_list<Case>{{15, 20}, {16, 20}, {17, 20}, {31, 20}, {32, 20}, {33, 20},
                                                    {47, 17}, {48, 16}, {49, 40}, {63, 24}, {64, 20}, {65, 33},
                                                    {20, 32}, {96, 18}, {97, 18}}) {
    TempFolder folder;
    Raster raster = terrain(c.rows, c.columns, static_cast<uint32_t>(c.rows * 100 + c.columns));
    DocValues values = documentationValues(c.rows, c.columns, 30, 30);
    folder.write("idrisi.env", Env);
    folder.write("dem.img", cellBytes(raster.cells));
    folder.write("dem.doc", documentationFile(values));
    for (const char* wind : winds) {
      std::string classes = classesOf(folder, "dem", wind, "6");
      expectLiteralClasses(classes, values, raster.cells, wind, "6",
                           std::to_string(c.rows) + " rows of " + std::to_string(c.columns));
    }
  }
}

TEST(ExposureRuns, OnlyTheWholeTextLatLongTurnsDegreesIntoGroundDistances) {
  // Cells of 0.001 degrees at latitude 42: on the ground 82.6 by 111.2 metres (or 271.1 by 364.8
  // feet), whose diagonal lies at a mapped 323.38; taken as they stand, they are square and tiny.
  // Wind 37 maps to 323: the row-direction sweep on the ground, the column-direction one else.
  constexpr int Rows = 40;
  constexpr int Columns = 55;
  struct Case {
    const char* refSystem;
    const char* refUnits;
    const char* valueUnits;
    bool onTheGround;
  };
  Raster raster = terrain(Rows, Columns, 4);
  std::map<std::string, std::string> classesOfUnits;
  for (const Case& c : std::initializer_list<Case>{
           {"lat/long", "deg", "m", true},
           {"LAT/LONG", "Deg", "M", true},
           {"Lat/Long", "deg", "ft", true},
           {"lat/long ", "deg", "deg", false},
           {" lat/long", "deg", "deg", false},
           {"latlong", "deg", "deg", false},
       }) {
    SCOPED_TRACE(std::string("\"") + c.refSystem + "\", " + c.valueUnits);
    TempFolder folder;
    DocValues values = documentationValues(Rows, Columns, 0.001, 0.001);
    values.minY = "41.9800000";
    values.maxY = "42.0200000";
    values.refSystem = c.refSystem;
    values.refUnits = c.refUnits;
    values.valueUnits = c.valueUnits;
    folder.write("idrisi.env", Env);
    folder.write("dem.img", cellBytes(raster.cells));
    folder.write("dem.doc", documentationFile(values));
    std::string classes = classesOf(folder, "dem", "37", "6");
    expectLiteralClasses(classes, values, raster.cells, "37", "6", "");
    std::string units = c.onTheGround ? upperCased(c.valueUnits) : "as they stand";
    if (classesOfUnits.contains(units)) {
      EXPECT_TRUE(classes == classesOfUnits[units]);
    }
    classesOfUnits[units] = classes;
  }
  // The three ways of taking the cells give three maps.
  ASSERT_EQ(classesOfUnits.size(), 3u);
  EXPECT_NE(classesOfUnits["M"], classesOfUnits["FT"]);
  EXPECT_NE(classesOfUnits["M"], classesOfUnits["as they stand"]);
  EXPECT_NE(classesOfUnits["FT"], classesOfUnits["as they stand"]);
}

struct TinyCase {
  const char* name;
  int rows, columns;
  double cellSize;
  std::vector<int16_t> elevation;  // file order
  const char* wind;
  const char* angle;
  std::vector<uint8_t> classes;  // file order
};

TEST(ExposureRuns, TinyRastersFromEveryQuadrant) {
  // At 10 degrees the sheltering surface sinks about 5.29 for each cell of 30. Behind 100 it
  // stands at 94.71, so 95 is exposed; behind 92 it stands at 86.71, so 80 is Protected. Behind
  // 101 it stands at 95.71, which covers 90, but one cell on at 90.42, which leaves 96 exposed.
  const std::vector<int16_t> row{100, 95, 92, 80, 101, 90, 96};
  const std::vector<int16_t> rowFromEast{96, 90, 101, 80, 92, 95, 100};
  // Many cases are one case moved: 60 mirrors 300, 120 is 300 turned round and 200 mirrors 340,
  // with cells and classes moved alike. The cases below sea level take 60 from every height, which
  // must change no class.
  for (const TinyCase& c : std::initializer_list<TinyCase>{
           {"from the west along the row", 1, 7, 30, row, "270", "10", {2, 2, 2, 1, 2, 1, 2}},
           {"from the east along the row", 1, 7, 30, rowFromEast, "90", "10", {2, 1, 2, 1, 2, 2, 2}},
           {"from the north down the column", 7, 1, 30, row, "0", "10", {2, 2, 2, 1, 2, 1, 2}},
           {"from the north, the other column order", 7, 1, 30, row, "360", "10", {2, 2, 2, 1, 2, 1, 2}},
           {"from the south up the column", 7, 1, 30, rowFromEast, "180", "10", {2, 1, 2, 1, 2, 2, 2}},
           {"from the north-west at 300", 2, 3, 10, {50, 10, 10, 10, 10, 10}, "300", "10", {2, 2, 2, 2, 1, 1}},
           {"below sea level", 2, 3, 10, {-10, -50, -50, -50, -50, -50}, "300", "10", {2, 2, 2, 2, 1, 1}},
           {"below sea level at 340", 3, 3, 10, {-10, -50, -50, -50, -50, -50, -50, -50, -50}, "340", "10",
            {2, 2, 2, 1, 2, 2, 2, 1, 2}},
           {"from the north-east at 60", 2, 3, 10, {10, 10, 50, 10, 10, 10}, "60", "10", {2, 2, 2, 1, 1, 2}},
           {"from the south-east at 120", 2, 3, 10, {10, 10, 10, 10, 10, 50}, "120", "10", {1, 1, 2, 2, 2, 2}},
           {"from the north-west at 340", 3, 3, 10, {50, 10, 10, 10, 10, 10, 10, 10, 10}, "340", "10",
            {2, 2, 2, 1, 2, 2, 2, 1, 2}},
           {"from the south-west at 200", 3, 3, 10, {10, 10, 10, 10, 10, 10, 50, 10, 10}, "200", "10",
            {2, 1, 2, 1, 2, 2, 2, 2, 2}},
       }) {
    TempFolder folder;
    E2eCase run{.name = c.name,
                .files = {{"idrisi.env", Env},
                          {"dem.img", cellBytes(c.elevation)},
                          {"dem.doc", documentation(c.rows, c.columns, c.cellSize, c.cellSize)}},
                .answers = answers({".", "dem", "out", c.wind, c.angle}),
                .out = normalTranscript(),
                .written = {{"out.img", std::string(c.classes.begin(), c.classes.end())}}};
    // The files are written here, and the run made in a folder of the test's own, so that the
    // documentation file can be looked for afterwards.
    for (const FileBytes& file : run.files) folder.write(file.name, file.bytes);
    expectRunIn(folder, run);
    EXPECT_TRUE(folder.exists("out.doc")) << c.name;
    // Checks the table itself: the classes written down by hand must be those of the model,
    // whatever the program gave.
    expectLiteralClasses(std::string(c.classes.begin(), c.classes.end()),
                         documentationValues(c.rows, c.columns, c.cellSize, c.cellSize), c.elevation, c.wind, c.angle,
                         c.name);
  }
}

TEST(ExposureRuns, ADropAHairBelowAWholeNumberOfUnits) {
  // Square cells of 572.957213354 and an angle of 0.1: one cell downwind the surface stands
  // 2^-40 above the whole number 0 when the angle is turned into radians as (0.1 x pi) / 180, so
  // the lower cell is Protected; with 0.1 x (pi / 180) the drop would round to exactly 1.
  DocValues doc;
  doc.columns = "2";
  doc.rows = "1";
  // Written out with nine decimals, as `fixed` would cut them to seven. That would shrink the drop
  // by about 7e-12, more than the 2^-40 (about 9e-13) at stake, and the lower cell would be
  // Protected under either way of turning the angle into radians.
  doc.maxX = "1145.914426708";
  doc.maxY = "572.957213354";
  const std::vector<int16_t> cells{1, 0};
  E2eCase run{.name = "a drop of 1 - 2^-40",
              .files = {{"idrisi.env", Env}, {"dem.img", cellBytes(cells)}, {"dem.doc", documentationFile(doc)}},
              .answers = answers({".", "dem", "out", "270", "0.1"}),
              .out = normalTranscript(),
              .written = {{"out.img", std::string("\2\1")}}};
  expectRun(run);
  expectLiteralClasses("\2\1", doc, cells, "270", "0.1", run.name);
}

/// The output image and documentation of a run with these answers in a fresh folder.
struct Written {
  RunResult result;
  std::string image;
  std::string doc;
};
Written runOn(const Raster& raster, const std::vector<std::string>& lines) {
  TempFolder folder;
  folder.write("idrisi.env", Env);
  folder.write("dem.img", cellBytes(raster.cells));
  folder.write("dem.doc", documentation(raster.rows, raster.columns, 30, 30));
  // The run takes place in this initializer, before the files are looked for. Their bytes are
  // copied out because the folder object ends with the function; a file that was not written
  // leaves its string empty.
  Written w{runProgram(folder.path(), answers(lines)), "", ""};
  if (folder.exists("out.img")) w.image = folder.read("out.img");
  if (folder.exists("out.doc")) w.doc = folder.read("out.doc");
  return w;
}

TEST(ExposureRuns, TheWindQuestionsAskAgainUntilTheAnswerIsInRange) {
  Raster raster = terrain(12, 17, 4);
  struct Case {
    const char* name;
    std::vector<std::string> windAnswers;
    std::vector<std::string> angleAnswers;
    int windPrompts, anglePrompts;
    const char* wind;  // the answers they stand for
    const char* angle;
  };
  // An answer out of range brings the prompt again, an empty line does not: "-0.5", "360.5", "45"
  // show three wind prompts, but "", "45" only one. The -0.000001 shows that a value just below 0
  // is not rounded up to it, and 89.5 that the limit of the angle is 89, not 90.
  for (const Case& c : std::initializer_list<Case>{
           {"below and above the directions", {"-0.5", "360.5", "45"}, {"6"}, 3, 1, "45", "6"},
           {"below and above the angles", {"45"}, {"-1", "89.5", "6"}, 1, 3, "45", "6"},
           {"far out of range", {"-1e30", "1e30", "200"}, {"1000", "-0.000001", "0"}, 3, 3, "200", "0"},
           {"the bounds are accepted", {"0"}, {"89"}, 1, 1, "0", "89"},
           {"the upper bound of the directions", {"360"}, {"0"}, 1, 1, "360", "0"},
           {"an empty line is passed over", {"", "45"}, {"", "", "6"}, 1, 1, "45", "6"},
           {"blanks before the number, words after it", {"   45 degrees"}, {"\t6 deg"}, 1, 1, "45", "6"},
       }) {
    std::vector<std::string> lines{".", "dem", "out"};
    lines.insert(lines.end(), c.windAnswers.begin(), c.windAnswers.end());
    lines.insert(lines.end(), c.angleAnswers.begin(), c.angleAnswers.end());
    // The same raster is run with the detours and with the plain answers they stand for;
    // transcripts may differ in the repeated prompts only, images and documentation not at all.
    Written asked = runOn(raster, lines);
    Written plain = runOn(raster, {".", "dem", "out", c.wind, c.angle});
    std::string out = Banner + std::string(EnvPrompt) + std::string(InputPrompt) + std::string(OutputPrompt);
    for (int n = 0; n < c.windPrompts; ++n) out += WindPrompt;
    for (int n = 0; n < c.anglePrompts; ++n) out += AnglePrompt;
    out += "Done\n";
    EXPECT_EQ(asked.result.exitStatus, 0) << c.name << ": " << asked.result.err;
    EXPECT_EQ(visible(asked.result.out), visible(out)) << c.name;
    EXPECT_EQ(plain.result.exitStatus, 0) << c.name;
    // Without this check two missing images, both read as empty strings, would pass as equal.
    EXPECT_EQ(plain.image.size(), size_t{12 * 17}) << c.name;
    EXPECT_TRUE(asked.image == plain.image) << c.name;
    expectLiteralClasses(asked.image, documentationValues(12, 17, 30, 30), raster.cells, c.wind, c.angle, c.name);
    EXPECT_TRUE(asked.doc == plain.doc) << c.name << ": the documentation tells the wind as answered";
  }
}

TEST(ExposureRuns, AnAnswerThatIsNoNumberEndsTheRun) {
  const std::string Doc = documentation(3, 4, 30, 30);
  const std::string Image = cellBytes(std::vector<int16_t>(12, 5));
  // "45x" ends the run although "45 degrees" is accepted: only a blank may separate the number
  // from what follows. In "22,5" the comma is neither a decimal mark nor a separator. An answer
  // out of range before the bad one earns one more prompt, but no pardon.
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           {.name = "a word for the direction", .answers = answers({".", "dem", "out", "north", "6"}), .out = UpToWind},
           {.name = "digits and letters", .answers = answers({".", "dem", "out", "45x", "6"}), .out = UpToWind},
           {.name = "a comma", .answers = answers({".", "dem", "out", "22,5", "6"}), .out = UpToWind},
           {.name = "after an answer out of range",
            .answers = answers({".", "dem", "out", "400", "west"}),
            .out = UpToWind + std::string(WindPrompt)},
           {.name = "a word for the angle",
            .answers = answers({".", "dem", "out", "45", "six"}),
            .out = UpToWind + std::string(AnglePrompt)},
       }) {
    E2eCase run = c;
    run.files = {{"idrisi.env", Env}, {"dem.img", Image}, {"dem.doc", Doc}};
    run.err = reportOf(106);
    run.status = 106;
    // The answers are read before the output is created, so a bad one leaves neither file.
    run.absent = {"out.img", "out.doc"};
    expectRun(run);
  }
}

/// The classes of a raster whose cells have no width: every row is one line along which all
/// distances are 0, so a cell is Protected exactly when it is lower than a cell upwind of it.
std::string classesWithoutDistance(const Raster& raster, bool fromTheRight) {
  // Without distance the sheltering surface never sinks, so the highest cell met so far decides
  // alone. A row 10, 8, 10, 12 with the wind from the left gives 2, 1, 2, 2: a cell as high as the
  // highest is still exposed.
  std::string classes(raster.cells.size(), '\0');
  for (int r = 0; r < raster.rows; ++r) {
    // One below the lowest 16-bit value, so the first cell upwind is exposed whatever its height.
    int highest = -32769;
    for (int n = 0; n < raster.columns; ++n) {
      // n counts the cells in the order the wind meets them, c is the place in the file.
      int c = fromTheRight ? raster.columns - 1 - n : n;
      bool exposed = raster.at(r, c) >= highest;
      if (exposed) highest = raster.at(r, c);
      classes[static_cast<size_t>(r * raster.columns + c)] = exposed ? '\2' : '\1';
    }
  }
  return classes;
}

TEST(ExposureRuns, RunsThatCannotClassify) {
  constexpr int Rows = 3;
  constexpr int Columns = 4;
  Raster raster = terrain(Rows, Columns, 5);
  const std::string Image = cellBytes(raster.cells);
  DocValues flat;  // no cell height: maxY = minY
  flat.maxY = flat.minY;
  DocValues narrow;  // no cell width: maxX = minX
  narrow.maxX = narrow.minX;
  // What a run with rows bottom up leaves when it ends before any row is stored: the output is
  // created full of zero bytes first. With rows top down nothing has been written by then and the
  // image is empty, hence the two forms of `written` below.
  const std::string Zeros(Rows * Columns, '\0');
  const std::string UpToAngle = UpToWind + std::string(AnglePrompt);
  // Winds 180 and 200 take the rows bottom up; 0, 10 and 30 take them top down. Without cell
  // width, wind 10 comes a little from the east and so meets each row from the right, and wind 190
  // from the left.
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           {.name = "a missing input image is found missing after the wind questions",
            .files = {{"dem.doc", documentationFile({})}},
            .answers = answers({".", "dem", "out", "200", "6"}),
            .out = UpToAngle,
            .err = reportOf(2),
            .status = 2,
            .absent = {"out.img", "out.doc"}},
           {.name = "a missing input image, rows top down",
            .files = {{"dem.doc", documentationFile({})}},
            .answers = answers({".", "dem", "out", "30", "6"}),
            .out = UpToAngle,
            .err = reportOf(2),
            .status = 2,
            .absent = {"out.img", "out.doc"}},
           {.name = "no cell height, after the zero fill",
            .files = {{"dem.img", Image}, {"dem.doc", documentationFile(flat)}},
            .answers = answers({".", "dem", "out", "200", "6"}),
            .out = UpToAngle,
            .err = reportOf(200),
            .status = 200,
            .written = {{"out.img", Zeros}},
            .absent = {"out.doc"}},
           {.name = "no cell height, rows top down",
            .files = {{"dem.img", Image}, {"dem.doc", documentationFile(flat)}},
            .answers = answers({".", "dem", "out", "10", "6"}),
            .out = UpToAngle,
            .err = reportOf(200),
            .status = 200,
            .written = {{"out.img", ""}},
            .absent = {"out.doc"}},
           {.name = "no cell width, wind 0 along the columns",
            .files = {{"dem.img", Image}, {"dem.doc", documentationFile(narrow)}},
            .answers = answers({".", "dem", "out", "0", "6"}),
            .out = UpToAngle,
            .err = reportOf(200),
            .status = 200,
            .written = {{"out.img", ""}},
            .absent = {"out.doc"}},
           {.name = "no cell width, wind 180 along the columns",
            .files = {{"dem.img", Image}, {"dem.doc", documentationFile(narrow)}},
            .answers = answers({".", "dem", "out", "180", "6"}),
            .out = UpToAngle,
            .err = reportOf(200),
            .status = 200,
            .written = {{"out.img", Zeros}},
            .absent = {"out.doc"}},
           {.name = "no cell width, any other wind runs along the rows",
            .files = {{"dem.img", Image}, {"dem.doc", documentationFile(narrow)}},
            .answers = answers({".", "dem", "out", "10", "6"}),
            .out = normalTranscript(),
            .written = {{"out.img", classesWithoutDistance(raster, true)}}},
           {.name = "no cell width, wind 190",
            .files = {{"dem.img", Image}, {"dem.doc", documentationFile(narrow)}},
            .answers = answers({".", "dem", "out", "190", "6"}),
            .out = normalTranscript(),
            .written = {{"out.img", classesWithoutDistance(raster, false)}}},
       }) {
    E2eCase run = c;
    // Every case needs the environment file, so it is added here and not repeated in the list.
    run.files.push_back({"idrisi.env", Env});
    expectRun(run);
  }
  // The model followed literally gives the cells without width the same classes.
  expectLiteralClasses(classesWithoutDistance(raster, true), narrow, raster.cells, "10", "6", "no cell width");
  // Holding the helper against the model for both directions guards the expected images above
  // against a mistake in the helper itself.
  expectLiteralClasses(classesWithoutDistance(raster, false), narrow, raster.cells, "190", "6", "no cell width");
}

}  // namespace
}  // namespace leemap::testing
