// leemap-map as its users run it: rasters written through GDAL, mapped, read back through GDAL,
// and compared cell by cell with what leemap-import and leemap make of the same raster, and, for
// rasters the program cannot take, with the model followed literally.

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "numeric/number_forms.h"
#include "numeric/real_num.h"
#include "support/class_rasters.h"
#include "support/gdal_rasters.h"
#include "support/literal_classifier.h"
#include "support/map_rasters.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

namespace fs = std::filesystem;

// Two directions in each quadrant, one on either side of its diagonal: 30 and 60 around 45, 120
// and 150 around 135, and so on. None lies on an axis or a diagonal, so these winds cover the
// general cases while the list below adds the exact ones.
const std::vector<std::string> EveryQuadrantAndBothSweeps = {"30", "60", "120", "150", "210", "240", "300", "330"};
// Directions where a choice of quadrant or of sweep could tip either way, such as 45 or 180,
// together with halves like 22.5 and one ordinary direction, 200. Both 0 and 360 are here because
// they are the two ends of the range that --wind accepts.
const std::vector<std::string> EveryBoundary = {"0",   "22.5", "45",  "90",  "135", "180",
                                                "200", "270",  "315", "360", "337.5"};

// The program runs with the test's folder as its working folder, so arguments such as "src.tif"
// are relative to it. The messages quote names as they were given, which is why the tests can
// expect "src.tif" and not a path that changes with each run.
RunResult runMap(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runCommand(LEEMAP_MAP_PROGRAM, arguments, folder.path());
}

// ---------------------------------------------------------------------------------------------
// The classes are those of leemap-import and leemap, cell for cell.

struct IdentityCase {
  // Becomes the last part of the test's name, so it has to be unique in the list and made of
  // letters, digits and underscores; GoogleTest refuses other names. That is why these cases have
  // no spaces, unlike the ones that go to SCOPED_TRACE.
  std::string name;
  SourceRaster raster;
  std::vector<std::string> winds = EveryQuadrantAndBothSweeps;
  std::string angle = "6";
  std::string source;  // a shipped raster instead of the generated one
};

// Builds the rasters that both pipelines can take: elevations that are whole numbers in the end
// and have a value in every cell. Each case varies one property of a common UTM raster, so a
// failure points to that property. Members a case leaves out keep their defaults, which are eight
// winds and an angle of 6.
std::vector<IdentityCase> identityCases() {
  // Columns and rows differ so that mixing them up shows. The extent runs from 500000 to 500000 +
  // 48 * 30 = 501440 east and from 4000000 down to 4000000 - 37 * 30 = 3998890 north. The two
  // mirrored cases below start at those far edges, with the sign of one cell size turned, and so
  // cover the same ground.
  const SourceRaster utm{.columns = 48, .rows = 37, .transform = std::array<double, 6>{500000, 30, 0, 4000000, 0, -30},
                         .srs = "EPSG:32633", .type = GDT_Int16};
  // Takes the raster by value, so the change works on a copy and the common raster stays as it is
  // for the next case.
  auto with = [](SourceRaster raster, std::function<void(SourceRaster&)> change) {
    change(raster);
    return raster;
  };
  // The 8 general and the 11 further directions make 19 runs of each program, so the long list
  // goes to a few cases and the others keep the 8.
  std::vector<std::string> everyWind = EveryQuadrantAndBothSweeps;
  everyWind.insert(everyWind.end(), EveryBoundary.begin(), EveryBoundary.end());
  // Each entry goes through terrainRaster last, after its type, transform and units are settled,
  // because that call completes the raster with its elevations.
  return {
      {.name = "UtmSquareCells", .raster = terrainRaster(utm), .winds = everyWind},
      {.name = "CellsWiderThanHigh",
       .raster = terrainRaster(with(utm, [](SourceRaster& r) { r.transform = std::array<double, 6>{500000, 30, 0, 4000000, 0, -20}; })),
       .winds = everyWind},
      {.name = "CellsHigherThanWide",
       .raster = terrainRaster(with(utm, [](SourceRaster& r) { r.transform = std::array<double, 6>{500000, 20, 0, 4000000, 0, -45}; }))},
      {.name = "StoredSouthRowFirst",
       .raster = terrainRaster(with(utm, [](SourceRaster& r) { r.transform = std::array<double, 6>{500000, 30, 0, 3998890, 0, 30}; }))},
      {.name = "StoredEastColumnFirst",
       .raster = terrainRaster(with(utm, [](SourceRaster& r) { r.transform = std::array<double, 6>{501440, -30, 0, 4000000, 0, -30}; }))},
      {.name = "LatLongElevationsInFeet",
       .raster = terrainRaster(with(utm,
                                    [](SourceRaster& r) {
                                      // Cells of 0.0005 degrees in the northern hemisphere: 37
                                      // rows reach from latitude 41.02 down to 41.0015. Cell sizes
                                      // in degrees have to be turned into lengths, here to go with
                                      // elevations in feet.
                                      r.transform = std::array<double, 6>{-8.5, 0.0005, 0, 41.02, 0, -0.0005};
                                      // Geographic coordinates, so the transform above counts in
                                      // degrees and not in metres.
                                      r.srs = "EPSG:4326";
                                      // Names the elevation unit in the band itself; the case
                                      // after this one leaves it out, so that the unit has to come
                                      // from elsewhere.
                                      r.unitType = "ft";
                                    }),
                               3)},
      {.name = "LatLongSouthWithoutElevationUnit",
       .raster = terrainRaster(with(utm,
                                    [](SourceRaster& r) {
                                      // Latitudes from -7 to -7.0296 put the raster south of the
                                      // equator, where a slip in the sign of the latitude would
                                      // show. The cells also differ in width and height, 0.001
                                      // against 0.0008 degrees.
                                      r.transform = std::array<double, 6>{-35, 0.001, 0, -7, 0, -0.0008};
                                      r.srs = "EPSG:4326";
                                    }))},
      {.name = "CoordinatesAndElevationsInFeet",
       .raster = terrainRaster(with(utm,
                                    [](SourceRaster& r) {
                                      // About the place of the common raster, told in feet:
                                      // 1640000 ft is 499872 m. A cell of 100 ft is 30.48 m.
                                      r.transform = std::array<double, 6>{1640000, 100, 0, 13123000, 0, -100};
                                      // A PROJ string and not an EPSG code, because it can state
                                      // the unit of a UTM grid's coordinates: feet here, in place
                                      // of the usual metres.
                                      r.srs = "+proj=utm +zone=33 +datum=WGS84 +units=ft +no_defs";
                                      // The same unit as the coordinates, so elevations and cell
                                      // sizes can be compared without a conversion.
                                      r.unitType = "ft";
                                    }),
                               3)},
      {.name = "UsSurveyFeetOnBothSides",
       .raster = terrainRaster(with(utm,
                                    [](SourceRaster& r) {
                                      r.transform = std::array<double, 6>{1000000, 50, 0, 200000, 0, -50};
                                      // A projected system whose coordinates are in US survey
                                      // feet, a unit that differs from the international foot by
                                      // about two parts in a million.
                                      r.srs = "EPSG:2263";
                                      // The unit spelt out in words, where other cases write "ft";
                                      // both spellings have to be understood.
                                      r.unitType = "US survey foot";
                                    }),
                               3)},
      {.name = "UsSurveyFeetWithoutElevationUnit",
       .raster = terrainRaster(with(utm,
                                    [](SourceRaster& r) {
                                      r.transform = std::array<double, 6>{1000000, 50, 0, 200000, 0, -50};
                                      // The coordinates alone name a unit here. A raster that
                                      // names no elevation unit has its elevations taken in the
                                      // unit of its coordinates, so these count as US survey feet.
                                      r.srs = "EPSG:2263";
                                    }),
                               3)},
      {.name = "WithoutCoordinateSystem",
       .raster = terrainRaster(with(utm, [](SourceRaster& r) { r.srs = ""; }))},
      {.name = "ByteElevations",
       .raster = terrainRaster(with(utm, [](SourceRaster& r) { r.type = GDT_Byte; }), 1, 110)},
      {.name = "ScaledAndOffsetElevations",
       .raster = terrainRaster(with(utm,
                                    [](SourceRaster& r) {
                                      // Scale and offset follow GDAL's rule, elevation = stored *
                                      // scale + offset: a stored 100 stands for 100 * 2 - 150 =
                                      // 50. Both pipelines have to apply it to get the same
                                      // classes.
                                      r.scale = 2;
                                      // A whole offset with a whole scale keeps the elevations
                                      // whole, so the import has nothing to round and the two
                                      // pipelines can still agree cell for cell.
                                      r.offset = -150;
                                    }))},
      {.name = "FloatElevationsOfWholeValues",
       .raster = terrainRaster(with(utm, [](SourceRaster& r) { r.type = GDT_Float64; }), 1, -60)},
      {.name = "AngleZero", .raster = terrainRaster(utm), .winds = {"30", "60", "240"}, .angle = "0"},
      {.name = "AngleFractional", .raster = terrainRaster(utm), .winds = {"120", "330"}, .angle = "12.5"},
      {.name = "Angle89", .raster = terrainRaster(utm), .winds = {"150", "300"}, .angle = "89"},
      {.name = "TheShippedSample", .winds = everyWind, .source = LEEMAP_SOURCE_DIR "/sample/olinda_dem_utm25s.tif"},
  };
}

// GoogleTest finds this overload when it describes a failing parameter. Without it the message
// would show the raw bytes of the struct.
void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.name; }

// Carries no state of its own; each test makes its own folder. The parameterized tests run under
// the name Rasters/MapIdentity, so the plain TEST of MapIdentity further down belongs to a
// different suite and doesn't need this fixture.
class MapIdentity : public ::testing::TestWithParam<IdentityCase> {};

// Takes one raster along two ways. The first is leemap-import followed by leemap, whose image is
// w.img; the second is leemap-map on the source itself. For each wind the two results must have
// the same class in every cell.
TEST_P(MapIdentity, ClassesAreThoseOfLeemapImportAndLeemap) {
  const IdentityCase& c = GetParam();
  TempFolder folder;
  // A shipped raster is read where it stands, and a generated one is written into the test's
  // folder first. Everything the programs write goes into that folder in both cases.
  std::string source = c.source.empty() ? folder.file("src.tif") : c.source;
  if (c.source.empty()) writeRaster(source, "GTiff", c.raster);
  // Imported once for all winds, since neither the direction nor the angle enters the import. If
  // it fails there is nothing to compare, so the test stops here.
  RunResult import = runCommand(LEEMAP_IMPORT_PROGRAM, {source, "dem", "--env"}, folder.path());
  ASSERT_EQ(import.exitStatus, 0) << import.err;

  for (const std::string& wind : c.winds) {
    SCOPED_TRACE("wind " + wind + ", angle " + c.angle);
    // The five lines are the folder, the input dem, the output w, the direction and the angle, in
    // this order. The direction and angle are the same strings that go to leemap-map below, so
    // both programs parse the same digits.
    RunResult run = leemap::testing::runProgram(folder.path(), ".\ndem\nw\n" + wind + "\n" + c.angle + "\n");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    // One byte for each cell and no header, so the length of the string is the number of cells. It
    // is read within the loop because the next wind writes w.img again.
    std::string expected = folder.read("w.img");
    // From the second wind on map.tif is there already; without --overwrite the run would end with
    // status 4.
    RunResult map = runMap(folder, {"--wind", wind, "--angle", c.angle, "--overwrite", source, "map.tif"});
    ASSERT_EQ(map.exitStatus, 0) << map.err;
    ClassRasterFile file = readClassRasterFile(folder.file("map.tif"));
    // Guards the comparison below, which goes through both images cell by cell and needs them to
    // have the same size.
    ASSERT_EQ(file.columns * file.rows, static_cast<int>(expected.size()));
    // The program's images run north row first, west column first; the map keeps the source's order.
    std::vector<uint8_t> classes = northUp(file.cells, file.columns, file.transform[5] > 0, file.transform[1] < 0);
    // An empty text means that no cell differs; otherwise the text printed says where the first
    // difference is. The column count lets it tell a row and a column from a cell's index.
    EXPECT_EQ(firstDifference({expected.begin(), expected.end()}, classes, file.columns), "");
  }
}

// The generator at the end names each test after its case, as in
// Rasters/MapIdentity.ClassesAreThoseOfLeemapImportAndLeemap/AngleZero, so one raster can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Rasters, MapIdentity, ::testing::ValuesIn(identityCases()),
                         [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Beyond the program's rasters: cells without data, elevations of any type, any number of rows and
// columns; cell for cell the model followed literally.

/// Marks cells without data in a raster of `columns` x `rows`: a whole row, a whole column, a
/// diagonal, both corners and a scatter, so that lines of every direction cross them.
std::vector<bool> holes(int columns, int rows) {
  // Starts with false in every cell, which means that all cells have data. The factors are widened
  // before the multiplication, so the product is not formed in int.
  std::vector<bool> withoutData(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // In the 48 x 37 raster this takes row 12, column 12, the diagonal from column 24 of row 0,
      // and a scatter such as row 1, column 3, where 7 + 39 = 46 is a multiple of 23. The far
      // corner, row 36 and column 47, gives 863, which is no multiple, so it has to be named
      // separately.
      bool hole = row == rows / 3 || column == columns / 4 || column - row == columns / 2 ||
                  (row * 7 + column * 13) % 23 == 0 || (row == 0 && column == 0) ||
                  (row == rows - 1 && column == columns - 1);
      // Cells are counted row by row from the first, the order of SourceRaster's values, so the
      // mask and the elevations share an index.
      auto cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column);
      withoutData[cell] = hole;
    }
  }
  // In very flat or narrow rasters the lines still fall inside: with 3 rows the whole row is row
  // 1, and with 5 columns the whole column is column 1.
  return withoutData;
}

/// Runs of cells without data inside the blocks of 16 rows that the sweeps take together, in a
/// raster of 40 rows: in rows 5 and 6, 20, and down column 30 from row 9 to 13 (from 0), so that
/// whether the rows go top down or bottom up a block holds some and its last row has data in every
/// cell.
std::vector<bool> runsInsideBlocks(int columns, int rows) {
  std::vector<bool> withoutData(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // With 40 rows, blocks from the top are 0-15, 16-31 and 32-39: rows 5, 6 and 9-13 fall in
      // the first and row 20 in the second, while their last rows, 15 and 31, are full. From the
      // bottom they are 39-24, 23-8 and 7-0, with runs in the last two and full rows 8 and 0 at
      // their ends. Another row count would shift the blocks and lose this.
      bool hole = ((row == 5 || row == 6) && column >= 10 && column <= 30) ||
                  (row == 20 && column >= 3 && column <= 12) || (column == 30 && row >= 9 && row <= 13);
      withoutData[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                  static_cast<std::size_t>(column)] = hole;
    }
  }
  return withoutData;
}

// A raster together with what the model needs to know about it. The mask has to match the cells
// that hold the no-data value or NaN in raster.values, index by index; modelCase fills both from
// one call so that they can't drift apart.
struct ModelCase {
  // Used as part of a test name, so the same rule holds as for IdentityCase: unique, with letters,
  // digits and underscores.
  std::string name;
  SourceRaster raster;
  std::vector<bool> withoutData;  // the cells the raster marks as without data
  std::vector<std::string> winds = EveryQuadrantAndBothSweeps;
};

/// The raster as the model takes it: the values the band holds (each the nearest RealNum), its
/// cells without data, and the 30 m cells of the rasters below.
leemap::testing::LiteralRaster literalRaster(const ModelCase& c) {
  // Rows and columns come from the raster, while the cell sizes further down are fixed. A case
  // with cells of another size would need them passed in, or the model would describe different
  // ground.
  leemap::testing::LiteralRaster raster{.rows = c.raster.rows, .columns = c.raster.columns};
  for (double value : c.raster.values) {
    // A Float32 band holds the nearest float and not the double that was written, so the model has
    // to start from that float: 0.001 is changed by the storage, 0.125 is not. Values in the
    // integer bands are whole already and Float64 keeps them exactly.
    double stored = c.raster.type == GDT_Float32 ? static_cast<float>(value) : value;
    // NaN is replaced by 0 before the conversion, while a numeric no-data value such as -9999 goes
    // in as it is. What tells the model that a cell has no data is the mask copied below, not the
    // value.
    raster.realElevation.push_back(tryRealFromDouble(std::isnan(stored) ? 0 : stored).value);
  }
  raster.withoutData = c.withoutData;
  // The 30 m of the transform that every case in modelCases shares; elevations and cell sizes are
  // both in metres there, so no conversion is needed.
  raster.cellWidth = RealNum{30};
  raster.cellHeight = RealNum{30};
  return raster;
}

/// A raster of the terrain with its holes as the type holds them: the no-data value where it has
/// one, NaN otherwise.
ModelCase modelCase(std::string name, SourceRaster raster, std::function<double(double, int)> value,
                    std::optional<double> noData, std::function<std::vector<bool>(int, int)> holesOf = holes) {
  // The elevations before any change of form, in the order of the cells. The callback turns each
  // of them into what the case's type is to hold.
  std::vector<double> whole = terrain(raster.columns, raster.rows);
  // The mask is made for the raster's own size, so columns and rows have to be set in the raster
  // before it is passed in.
  std::vector<bool> withoutData = holesOf(raster.columns, raster.rows);
  raster.noData = noData;
  for (std::size_t cell = 0; cell < whole.size(); ++cell) {
    // The callback gets the cell's index besides its elevation, so that a case can give
    // neighbouring cells different fractions. Values are appended, which relies on the raster
    // arriving without any.
    raster.values.push_back(withoutData[cell] ? noData.value_or(NAN) : value(whole[cell], static_cast<int>(cell)));
  }
  // The winds keep their default here; a caller that wants others sets them on the result.
  return {std::move(name), std::move(raster), std::move(withoutData)};
}

// Covers forms of elevation that the older pipeline cannot carry unchanged: cells without data,
// fractions, large numbers and extreme shapes. The reference for them is the literal model instead
// of another program.
std::vector<ModelCase> modelCases() {
  const SourceRaster utm{.columns = 48, .rows = 37, .transform = std::array<double, 6>{500000, 30, 0, 4000000, 0, -30},
                         .srs = "EPSG:32633", .type = GDT_Int16};
  // Changes type and size and leaves the transform alone, so the cells stay 30 m squares, as
  // literalRaster expects. The source is a copy and the common raster is not touched.
  auto with = [](SourceRaster raster, GDALDataType type, int columns = 48, int rows = 37) {
    raster.type = type;
    raster.columns = columns;
    raster.rows = rows;
    return raster;
  };
  auto same = [](double value, int) { return value; };
  std::vector<std::string> everyWind = EveryQuadrantAndBothSweeps;
  everyWind.insert(everyWind.end(), EveryBoundary.begin(), EveryBoundary.end());
  // The formulas fit each type. Bytes take round(v / 2) + 20, so 81 becomes 61; UInt16 takes 33000
  // + 140 * v, so 10 becomes 34400, beyond Int16's 32767. Eighths are exact in binary, hundredths
  // and thousandths are not, and the tiny hexadecimal step gives Float64 cells long fractions that
  // a shorter number has to round.
  std::vector<ModelCase> cases = {
      modelCase("Int16WithANoDataValue", utm, same, -9999),
      modelCase("Int16WithRunsWithoutDataInsideBlocks", with(utm, GDT_Int16, 48, 40), same, -9999, runsInsideBlocks),
      modelCase("ByteWithANoDataValue", with(utm, GDT_Byte), [](double v, int) { return std::round(v / 2) + 20; }, 255),
      modelCase("Float32WithNaN", with(utm, GDT_Float32), [](double v, int cell) { return v + (cell % 8) / 8.0; },
                std::nullopt),
      modelCase("Float32WithANoDataValue", with(utm, GDT_Float32),
                [](double v, int cell) { return v * 0.01 + (cell % 5) * 0.001; }, -3.4028234663852886e38),
      modelCase("UInt16BeyondInt16", with(utm, GDT_UInt16), [](double v, int) { return 33000 + 140 * v; }, 0),
      modelCase("Int32", with(utm, GDT_Int32), [](double v, int cell) { return 1000 * v + cell % 1000; },
                -2147483648.0),
      modelCase("Float64OfMoreThan40Bits", with(utm, GDT_Float64),
                [](double v, int cell) { return v + cell * 0x1.23456789abcdep-30; }, std::nullopt),
      modelCase("Rows3001Columns5", with(utm, GDT_Int16, 5, 3001), same, -9999),
      modelCase("Columns3001Rows5", with(utm, GDT_Int16, 3001, 5), same, -9999),
      modelCase("Columns40000Rows3", with(utm, GDT_Int16, 40000, 3), same, -9999),
  };
  // Goes by position: the first case, Int16 with a no-data value, gets all 19 directions. A case
  // put in front of it would take the long list in its place.
  cases[0].winds = everyWind;
  return cases;
}

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

class MapModel : public ::testing::TestWithParam<ModelCase> {};

// The raster is written and the model built once, then each wind runs the program and the model on
// the same elevations. The model is given the direction as a parsed RealNum and the program as
// text, and the angle of 6 must be the same on both sides.
TEST_P(MapModel, ClassesAreThoseOfTheModelWithCellsWithoutDataAsZero) {
  const ModelCase& c = GetParam();
  TempFolder folder;
  // The holes reach the program through the file alone, as the band's no-data value or as NaN,
  // just as a user's raster would bring them.
  writeRaster(folder.file("src.tif"), "GTiff", c.raster);
  leemap::testing::LiteralRaster model = literalRaster(c);
  for (const std::string& wind : c.winds) {
    SCOPED_TRACE("wind " + wind);
    // Each wind writes the same map.tif, so --overwrite is needed from the second on.
    RunResult map = runMap(folder, {"-q", "--wind", wind, "--angle", "6", "--overwrite", "src.tif", "map.tif"});
    ASSERT_EQ(map.exitStatus, 0) << map.err;
    ClassRasterFile file = readClassRasterFile(folder.file("map.tif"));
    // The images can be compared without turning either of them: these rasters are stored north
    // row first and west column first, so the map's order is already that of the model.
    leemap::testing::LiteralClasses expected =
        leemap::testing::classifyLiterally(model, parseRealNum(wind).value, RealNum{6});
    EXPECT_EQ(firstDifference({expected.image.begin(), expected.image.end()}, file.cells, file.columns), "");
  }
}

// Gives names such as Rasters/MapModel.ClassesAreThoseOfTheModelWithCellsWithoutDataAsZero/Int32.
// The prefix may be the same as for MapIdentity, because the suite's name tells the two apart.
INSTANTIATE_TEST_SUITE_P(Rasters, MapModel, ::testing::ValuesIn(modelCases()),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

// Compares leemap-map with itself: one run for each form of the raster, and the cells must be
// equal. The comparison with the model is made by the cases above, so together they carry its
// result over to these forms.
TEST(MapModel, OtherFormsOfTheSameElevationsGiveTheClassesOfTheirInt16Copy) {
  // The same whole elevations and holes as 16-bit integers with a no-data value and in another
  // form: the same bytes, though floats are swept in RealNums and not in whole numbers, GDAL reads
  // signed bytes as unsigned ones, and the band of several is one that GDAL reads among others.
  const SourceRaster utm{.columns = 48, .rows = 37, .transform = std::array<double, 6>{500000, 30, 0, 4000000, 0, -30},
                         .srs = "EPSG:32633", .type = GDT_Int16};
  // Band count and type are set before modelCase adds the values, so the holes and elevations are
  // the same whatever the form.
  auto with = [](SourceRaster raster, GDALDataType type, int bands = 1) {
    raster.type = type;
    raster.bands = bands;
    return raster;
  };
  auto same = [](double value, int) { return value; };
  auto lowered = [](double value, int) { return value - 100; };  // within the signed bytes
  // A pair of rasters that must give the same map. They may differ in type, in no-data value and
  // in number of bands, but not in size, elevations or holes.
  struct Case {
    std::string name;
    SourceRaster raster;
    SourceRaster int16;  // its copy
    std::vector<std::string> winds;
    int elevationBand = 0;  // of three, the others flat; 0: the only band
  };
  std::vector<std::string> everyWind = EveryQuadrantAndBothSweeps;
  everyWind.insert(everyWind.end(), EveryBoundary.begin(), EveryBoundary.end());
  // Only the raster of each model case is used, so its name stays empty. Both sides of a pair take
  // the same default mask and the same formula; a hole is NaN in the first raster and -32768 in
  // its copy, for instance, yet it is the same cell.
  const std::vector<Case> cases = {
      {"floats with NaN", modelCase("", with(utm, GDT_Float32), same, std::nullopt).raster,
       modelCase("", utm, same, -32768).raster, everyWind},
      {"signed bytes with a no-data value below 0", signedBytes(modelCase("", utm, lowered, -100).raster),
       modelCase("", utm, lowered, -100).raster, EveryQuadrantAndBothSweeps},
      {"band 2 of three", modelCase("", with(utm, GDT_Int16, 3), same, -9999).raster,
       modelCase("", utm, same, -9999).raster, {"30", "200"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file("other.tif"), "GTiff", c.raster);
    writeRaster(folder.file("int16.tif"), "GTiff", c.int16);
    std::vector<std::string> band;
    // Applies to the raster of three bands. The others are read without -b, as a source with a
    // single band may be.
    if (c.elevationBand > 0) {
      // Opened for writing within this block, so the dataset is closed at its end. GDAL may hold
      // cells back until then, and the program started below has to find them in the file.
      GDALDatasetUniquePtr other(GDALDataset::Open(folder.file("other.tif").c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
      ASSERT_TRUE(other);
      // A constant surface of 7 for the bands that must not be used. A run that read one of them
      // would map flat ground and its cells would differ from those of the copy.
      std::vector<double> flat(c.raster.values.size(), 7);
      for (int b = 1; b <= 3; ++b) {
        // Leaves the terrain in band 2 as it was written; bands 1 and 3 become flat.
        if (b == c.elevationBand) continue;
        // The buffer is of doubles and GDAL converts it to the band's type. Buffer and band have
        // the same size, so nothing is resampled.
        ASSERT_EQ(other->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, c.raster.columns, c.raster.rows, flat.data(),
                                                    c.raster.columns, c.raster.rows, GDT_Float64, 0, 0, nullptr),
                  CE_None);
      }
      band = {"-b", std::to_string(c.elevationBand)};
    }
    for (const std::string& wind : c.winds) {
      SCOPED_TRACE("wind " + wind);
      for (std::string name : {"other", "int16"}) {
        std::vector<std::string> arguments = {"-q", "--wind", wind, "--angle", "6", "--overwrite", name + ".tif",
                                              name + "-map.tif"};
        // The band option goes in front of the others and concerns the first raster alone; the
        // copy has just one band.
        if (name == "other") arguments.insert(arguments.begin(), band.begin(), band.end());
        RunResult map = runMap(folder, arguments);
        ASSERT_EQ(map.exitStatus, 0) << map.err;
      }
      // The whole vectors are compared, so a difference in size would fail here as well as one in
      // a class.
      EXPECT_EQ(readClassRasterFile(folder.file("other-map.tif")).cells,
                readClassRasterFile(folder.file("int16-map.tif")).cells);
    }
  }
}

// Two claims are tested for each raster: the map equals the model in every cell, and the older
// pipeline gives something else in at least one. The second shows that these rasters really tell
// the two apart and that the first is no empty result.
TEST(MapIdentity, OtherElevationsThanWholeOnesInTheProgramsUnitAreChangedByTheImportButNotByTheMap) {
  // The import rounds, converts into the unit of the coordinates and writes cells without data as
  // the flag value, which the program classifies as an elevation; leemap-map takes the elevations
  // as they are, cells without data left out, and converts the cell sizes into their unit. So the
  // map is the model of the source's own elevations, and differs from the pipeline's somewhere.
  struct Case {
    std::string name;
    SourceRaster raster;
    std::vector<bool> withoutData;
    RealNum cell;  // in the unit of the elevations
  };
  const SourceRaster utm{.columns = 48, .rows = 37, .transform = std::array<double, 6>{500000, 30, 0, 4000000, 0, -30},
                         .srs = "EPSG:32633", .type = GDT_Int16};
  // Elevations in feet over UTM coordinates in metres. The import has to convert and round the
  // elevations, whereas the map leaves them alone and converts the 30 m cells.
  SourceRaster feet = terrainRaster(utm, 3);
  feet.unitType = "ft";
  SourceRaster fractions = utm;
  fractions.type = GDT_Float32;
  fractions.unitType = "m";
  // The size is read before the value is appended, so it is the index of the cell: cell 3 gets 3 /
  // 8 = 0.375 added and cell 8 gets 0 again. Eighths are exact in Float32, so the model may take
  // these doubles without rounding them to floats first.
  for (double value : terrain(48, 37)) fractions.values.push_back(value + (fractions.values.size() % 8) / 8.0);
  SourceRaster holed = utm;
  holed.unitType = "m";
  // The same mask marks the cells in the raster and goes to the model, so both leave out the same
  // cells.
  std::vector<bool> withoutData = holes(48, 37);
  for (double value : terrain(48, 37)) holed.values.push_back(value);
  for (std::size_t cell = 0; cell < withoutData.size(); ++cell) {
    // Overwrites the elevation after the terrain has been filled in, so the cells that are left
    // keep the values they would have without holes.
    if (withoutData[cell]) holed.values[cell] = -9999;
  }
  holed.noData = -9999;
  // In the case with feet the model gets its cell size in feet: 30 / 0.3048 is about 98.43. The
  // other two have elevations and coordinates in metres and take 30 as it is.
  const std::vector<Case> cases = {
      {"elevations in feet on coordinates in metres", feet, {}, RealNum{30} / parseRealNum("0.3048").value},
      {"elevations with fractions", fractions, {}, RealNum{30}},
      {"cells without data", holed, withoutData, RealNum{30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file("src.tif"), "GTiff", c.raster);
    // Writes the dem that leemap reads below. It does not depend on the wind, so one import serves
    // all eight.
    ASSERT_EQ(runCommand(LEEMAP_IMPORT_PROGRAM, {"src.tif", "dem", "--env"}, folder.path()).exitStatus, 0);
    // An empty mask stands for a raster in which every cell has data. Width and height are equal
    // because all three rasters have square cells.
    leemap::testing::LiteralRaster model{.rows = 37, .columns = 48, .withoutData = c.withoutData,
                                         .cellWidth = c.cell, .cellHeight = c.cell};
    for (double value : c.raster.values) model.realElevation.push_back(tryRealFromDouble(value).value);
    // Summed over all winds, since a single direction might give the same classes both ways. One
    // differing cell in the whole loop is enough.
    int differing = 0;
    for (const std::string& wind : EveryQuadrantAndBothSweeps) {
      SCOPED_TRACE("wind " + wind);
      RunResult map = runMap(folder, {"-q", "--wind", wind, "--angle", "6", "--overwrite", "src.tif", "map.tif"});
      ASSERT_EQ(map.exitStatus, 0) << map.err;
      std::vector<uint8_t> classes = readClassRasterFile(folder.file("map.tif")).cells;
      leemap::testing::LiteralClasses expected =
          leemap::testing::classifyLiterally(model, parseRealNum(wind).value, RealNum{6});
      // The exact half of the test: here no cell may differ from the model.
      EXPECT_EQ(firstDifference({expected.image.begin(), expected.image.end()}, classes, 48), "");
      // The output name w is the same for each wind, so w.img is read right after its run, before
      // the next one replaces it.
      RunResult run = leemap::testing::runProgram(folder.path(), ".\ndem\nw\n" + wind + "\n6\n");
      ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
      std::string pipeline = folder.read("w.img");
      // Both images are north row first, so the same index is the same cell. The comparison yields
      // 0 or 1, which is added to the count.
      for (std::size_t cell = 0; cell < classes.size(); ++cell) differing += pipeline[cell] != classes[cell];
    }
    EXPECT_GT(differing, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// What a GIS reads of the output.

TEST(MapOutput, GeoreferencingAndBandAsAGisReadsThem) {
  TempFolder folder;
  // Names a coordinate system so that there is something to compare below; the transform is the
  // one terrainRaster returns, and the map has to repeat it.
  SourceRaster raster = terrainRaster({.columns = 48, .rows = 37, .srs = "EPSG:32633"});
  writeRaster(folder.file("src.tif"), "GTiff", raster);
  // The direction is given as a compass name in small letters. The expectations below are all in
  // degrees, so they also check that the name was turned into 22.5.
  RunResult map = runMap(folder, {"--wind", "nne", "--angle", "6", "src.tif", "map.tif"});
  ASSERT_EQ(map.exitStatus, 0) << map.err;
  // Notes and errors go to standard error; a run that writes a map leaves standard output empty,
  // which matters to scripts that read it.
  EXPECT_EQ(map.out, "");
  ClassRasterFile file = readClassRasterFile(folder.file("map.tif"));
  // The source is read back by the same reader, so the two coordinate systems are compared as GDAL
  // returns them from a file and not with the short text "EPSG:32633".
  ClassRasterFile source = readClassRasterFile(folder.file("src.tif"));
  EXPECT_EQ(file.bands, 1);
  EXPECT_EQ(file.dataType, "Byte");
  EXPECT_EQ(file.columns, 48);
  EXPECT_EQ(file.rows, 37);
  // Compared without a tolerance: the six numbers must come through unchanged, or the map would no
  // longer lie exactly on its source.
  EXPECT_EQ(file.transform, raster.transform.value());
  EXPECT_TRUE(sameCoordinateSystem(file.srsWkt, source.srsWkt)) << file.srsWkt;
  EXPECT_EQ(file.noData, std::optional<double>(0));
  // The entry's place in the list is the class: 0 is wholly transparent, so cells without data let
  // the layers below show, 1 is blue and 2 is orange. The last number of each entry is its
  // opacity.
  EXPECT_EQ(file.colours, (std::vector<ColourEntry>{{0, 0, 0, 0}, {30, 90, 230, 255}, {240, 110, 20, 255}}));
  // The same order as the colours, since both are looked up by the cell's value.
  EXPECT_EQ(file.categories, (std::vector<std::string>{"no data", "Protected", "Exposed"}));
  EXPECT_EQ(file.description, "Exposure to wind from 22.5 degrees, inflection angle 6 degrees");
  EXPECT_EQ(file.metadata["LEEMAP_WIND"], "22.5");
  EXPECT_EQ(file.metadata["LEEMAP_ANGLE"], "6");
  EXPECT_EQ(file.compression, "DEFLATE");
  EXPECT_EQ(file.blockColumns, 256);  // tiled
  // The source has data in each cell, so class 0 must not appear. The cast makes a failure print
  // the number; a uint8_t would be printed as a character.
  for (uint8_t cell : file.cells) ASSERT_TRUE(cell == 1 || cell == 2) << int(cell);

  // The compass name is its direction.
  ASSERT_EQ(runMap(folder, {"--wind", "22.5", "--angle", "6", "src.tif", "number.tif"}).exitStatus, 0);
  EXPECT_EQ(readClassRasterFile(folder.file("number.tif")).cells, file.cells);
}

// Writes one map in several formats and with several options and expects the same classes each
// time. Format and compression may change the file but not the cells, the class names or the
// recorded wind.
TEST(MapOutput, FormatsAndCreationOptions) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string target;
    std::string compression;
    std::vector<std::string> sideFiles;  // beside the target, besides its .aux.xml
  };
  // An empty compression means that none is reported for the file. The COG driver can copy a
  // finished dataset but not create one to be filled, so that case takes another path through the
  // program than plain GeoTIFF does.
  const std::vector<Case> cases = {
      {"a creation option replaces the default of its name", {"-co", "COMPRESS=LZW"}, "lzw.tif", "LZW", {}},
      {"the long forms", {"--format=GTiff", "--co=COMPRESS=NONE"}, "plain.tif", "", {}},
      {"a format that GDAL only copies", {"-of", "COG"}, "cog.tif", "DEFLATE", {}},
      {"a format with a header beside its image", {"--format", "ENVI"}, "envi.bin", "", {"envi.hdr"}},
  };
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", terrainRaster({.columns = 48, .rows = 37}));
  ASSERT_EQ(runMap(folder, {"--wind", "200", "--angle", "6", "src.tif", "default.tif"}).exitStatus, 0);
  // The map written without any option is the reference for the cells of all the cases.
  std::vector<uint8_t> classes = readClassRasterFile(folder.file("default.tif")).cells;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--wind", "200", "--angle", "6", "src.tif", c.target};
    // Options are put before --wind here, whereas other tests place some after the operands; the
    // order of options and operands should make no difference.
    arguments.insert(arguments.begin(), c.options.begin(), c.options.end());
    RunResult map = runMap(folder, arguments);
    ASSERT_EQ(map.exitStatus, 0) << map.err;
    ClassRasterFile file = readClassRasterFile(folder.file(c.target));
    EXPECT_EQ(file.cells, classes);
    EXPECT_EQ(file.compression, c.compression);
    EXPECT_EQ(file.categories, (std::vector<std::string>{"no data", "Protected", "Exposed"}));
    EXPECT_EQ(file.metadata["LEEMAP_WIND"], "200");
    for (const std::string& side : c.sideFiles) EXPECT_TRUE(folder.exists(side)) << side;
  }
  // Checked once after all cases, as they share the folder: a temporary file left by any of the
  // runs would still be there.
  EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Exit statuses, and what a failing run leaves: nothing new, nothing changed.

struct StatusCase {
  std::string name;
  std::vector<std::string> arguments;
  std::optional<SourceRaster> raster = SourceRaster{.values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  // Runs after src.tif has been written and before the folder is recorded, so what it adds counts
  // as part of the folder that must stay unchanged. It may be empty, and the test asks before
  // calling it.
  std::function<void(const TempFolder&)> prepare;
  // One of the statuses that --help lists: 1 for usage, 2 for an unreadable source, 3 for a
  // refused source and 4 for a target that is not written.
  int status;
  // A part of the message and not the whole, so that a case can pin the telling words and leave
  // out amounts that may vary.
  std::string errHas;
};

// Puts the extra arguments between the valid options and the two operands. So {"--wind", "100"}
// gives the direction a second time, and {"more.tif"} makes three operands, more.tif, src.tif and
// out.tif, of which out.tif is the one too many.
std::vector<std::string> mapArguments(std::initializer_list<std::string> extra, std::string target = "out.tif") {
  std::vector<std::string> arguments = {"--wind", "200", "--angle", "6"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  arguments.push_back("src.tif");
  arguments.push_back(target);
  return arguments;
}

std::vector<StatusCase> statusCases() {
  // Hands its list back as a vector of doubles, so that the rasters below can write their cells in
  // place.
  auto values = [](std::vector<double> cells) { return cells; };
  return {
      {"no arguments", {}, {}, {}, 1, "--wind is missing"},
      {"no angle", {"--wind", "200", "src.tif", "out.tif"}, {}, {}, 1, "--angle is missing"},
      {"a direction beyond 360", {"--wind", "360.5", "--angle", "6", "src.tif", "out.tif"}, {}, {}, 1,
       "--wind 360.5: out of range, 0 to 360 degrees"},
      {"a direction below 0", {"--wind", "-0.5", "--angle", "6", "src.tif", "out.tif"}, {}, {}, 1, "out of range"},
      {"a direction that is no number", {"--wind", "NNEE", "--angle", "6", "src.tif", "out.tif"}, {}, {}, 1,
       "--wind NNEE: not a number or a compass name"},
      {"digits followed by letters", {"--wind", "45deg", "--angle", "6", "src.tif", "out.tif"}, {}, {}, 1,
       "not a number"},
      {"an angle beyond 89", {"--wind", "200", "--angle", "89.5", "src.tif", "out.tif"}, {}, {}, 1,
       "--angle 89.5: out of range, 0 to 89 degrees"},
      {"an angle that is no number", {"--wind", "200", "--angle", "six", "src.tif", "out.tif"}, {}, {}, 1,
       "--angle six: not a number"},
      {"a direction given twice", mapArguments({"--wind", "100"}), {}, {}, 1, "--wind is given twice"},
      {"a direction without a value", {"--angle", "6", "src.tif", "out.tif", "--wind"}, {}, {}, 1,
       "--wind needs a direction"},
      {"an unknown option", mapArguments({"--quick"}), {}, {}, 1, "unknown option --quick"},
      {"three operands", mapArguments({"more.tif"}), {}, {}, 1, "not out.tif"},
      {"one operand", {"--wind", "200", "--angle", "6", "src.tif"}, {}, {}, 1, "SRC and DST are needed"},
      {"a creation option without a value", mapArguments({"-co", "TILED"}), {}, {}, 1, "-co needs NAME=VALUE"},
      {"an unknown format", mapArguments({"-of", "NOSUCH"}), {}, {}, 1, "GDAL has no raster format NOSUCH"},
      {"a format that cannot hold bytes", mapArguments({"-of", "GTX"}), {}, {}, 1,
       "GDAL cannot write Byte rasters in the format GTX"},
      {"a format that GDAL only reads", mapArguments({"-of", "AIG"}), {}, {}, 1, "cannot write Byte rasters"},
      {"a source that does not exist", mapArguments({}), std::nullopt, {}, 2, "cannot read src.tif as a raster"},
      {"a source that is no raster", mapArguments({}), std::nullopt,
       [](const TempFolder& f) { f.write("src.tif", "not a raster\n"); }, 2, "cannot read src.tif"},
      {"a source that is a FIFO", mapArguments({}), std::nullopt,
       [](const TempFolder& f) { ASSERT_EQ(::mkfifo(f.file("src.tif").c_str(), 0600), 0); }, 2,
       "cannot read src.tif: it is a FIFO, not a regular file"},
      {"a link to a FIFO", mapArguments({}), std::nullopt,
       [](const TempFolder& f) {
         // A failed ASSERT in this lambda leaves the lambda only, not the test that calls it,
         // which then goes on with its own checks.
         ASSERT_EQ(::mkfifo(f.file("fifo").c_str(), 0600), 0);
         // The link is relative and so leads to the FIFO beside it. The program has to look at
         // what the link leads to, not at the link, to give the same message as for a FIFO itself.
         fs::create_symlink("fifo", f.path() / "src.tif");
       },
       2, "cannot read src.tif: it is a FIFO, not a regular file"},
      {"a FIFO beside the source where GDAL looks for its files", mapArguments({}), SourceRaster{},
       [](const TempFolder& f) { ASSERT_EQ(::mkfifo(f.file("src.tif.aux.xml").c_str(), 0600), 0); }, 2,
       "cannot read src.tif: src.tif.aux.xml beside it, which GDAL may read as one of its files, is a FIFO"},
      {"more memory than --max-memory allows", mapArguments({"--max-memory", "20M"}), SourceRaster{}, {}, 3,
       "src.tif: the run would hold about "},
      {"a memory size that is no size", mapArguments({"--max-memory=8X"}), SourceRaster{}, {}, 1,
       "--max-memory 8X: not a size such as 8G, 512M or 1000000"},
      {"two bands", mapArguments({}), SourceRaster{.bands = 2}, {}, 3,
       "src.tif: it has 2 bands, an elevation raster has one (-b N takes band N)"},
      {"a band beyond the source's", mapArguments({"-b", "3"}), SourceRaster{.bands = 2}, {}, 3,
       "src.tif: it has 2 bands, no band 3"},
      {"a band numbered 0", mapArguments({"--band=0"}), SourceRaster{.bands = 2}, {}, 1,
       "--band 0: not a whole number from 1"},
      {"a scale of NaN", mapArguments({}), SourceRaster{.type = GDT_Int16, .scale = NAN}, {}, 3,
       "src.tif: its band's scale nan makes no elevation a number"},
      {"an infinite offset", mapArguments({}), SourceRaster{.offset = INFINITY}, {}, 3,
       "src.tif: its band's offset inf makes no elevation a number"},
      {"complex cells", mapArguments({}), SourceRaster{.type = GDT_CFloat32}, {}, 3, "complex"},
      {"a rotated grid", mapArguments({}), SourceRaster{.transform = std::array<double, 6>{0, 30, 5, 90, 5, -30}},
       {}, 3, "rotated or skewed"},
      {"no georeferencing", mapArguments({}), SourceRaster{.transform = std::nullopt, .srs = ""}, {}, 3,
       "no georeferencing"},
      {"coordinates in kilometres", mapArguments({}),
       SourceRaster{.srs = "+proj=utm +zone=33 +datum=WGS84 +units=km +no_defs"}, {}, 3,
       "none of metres, feet and US survey feet"},
      {"elevations in kilometres", mapArguments({}), SourceRaster{.unitType = "km"}, {}, 3,
       "its elevation unit \"km\" is none of metres, feet and US survey feet"},
      {"latitudes beyond the pole", mapArguments({}),
       SourceRaster{.transform = std::array<double, 6>{0, 1, 0, 92, 0, -1}, .srs = "EPSG:4326"}, {}, 3,
       "its latitudes reach 92, beyond the poles"},
      {"an elevation beyond the model's numbers", mapArguments({}),
       SourceRaster{.values = values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1e300}), .type = GDT_Float64}, {}, 3,
       "src.tif: its elevation 1e+300 is beyond the model's numbers, whose magnitudes reach 1.701411835e+38 "
       "(pixel 3, line 2)"},
      {"an infinite elevation", mapArguments({}), SourceRaster{.values = values({1, 2, 3, INFINITY})}, {}, 3,
       "its elevation inf is beyond the model's numbers"},
      {"degree cells too small for the extent's 7 decimals", mapArguments({}),
       SourceRaster{.transform = std::array<double, 6>{10, 1e-9, 0, 50, 0, -1e-9}, .srs = "EPSG:4326"}, {}, 3,
       "cells of no size have no shelter"},
      {"an existing target", mapArguments({}), SourceRaster{},
       [](const TempFolder& f) { f.write("out.tif", "an older map"); }, 4, "out.tif exists (--overwrite replaces it)"},
      {"a target that is a folder", mapArguments({"--overwrite"}), SourceRaster{},
       [](const TempFolder& f) { fs::create_directory(f.path() / "out.tif"); }, 4,
       "cannot write out.tif: it is a folder, not a regular file"},
      {"the source as the target", mapArguments({"--overwrite"}, "src.tif"), SourceRaster{}, {}, 4,
       "src.tif is the input file src.tif"},
      {"a link to the source as the target", mapArguments({"--overwrite"}, "link.tif"), SourceRaster{},
       [](const TempFolder& f) { fs::create_symlink("src.tif", f.path() / "link.tif"); }, 4,
       "link.tif is the input file src.tif"},
      {"a target in a folder that does not exist", mapArguments({}, "nowhere/out.tif"), SourceRaster{}, {}, 4,
       "cannot write nowhere/out.tif: cannot create a file in nowhere/: No such file or directory"},
      {"a side file of the target that is a link", mapArguments({}), SourceRaster{},
       [](const TempFolder& f) {
         // The link leads to a file that exists, so the snapshots show both whether the link was
         // replaced and whether something was written through it.
         f.write("decoy", "<PAMDataset/>");
         fs::create_symlink("decoy", f.path() / "out.tif.aux.xml");
       },
       4, "out.tif.aux.xml exists (--overwrite replaces it)"},
  };
}

// Each case gets a folder of its own, so nothing left by one can influence another. What is
// compared is the status, a part of the message, an empty standard output and the state of the
// folder.
TEST(MapStatus, EveryFailureSaysWhyAndLeavesTheFolderAsItWas) {
  for (const StatusCase& c : statusCases()) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // The order matters: preparations such as a link to src.tif, or a FIFO beside it, belong to a
    // raster that is already there.
    if (c.raster) writeRaster(folder.file("src.tif"), "GTiff", *c.raster);
    if (c.prepare) c.prepare(folder);
    // Taken after the preparation and right before the run, so every change seen later was made by
    // the program.
    auto before = folderSnapshot(folder.path());
    // Opening a FIFO for reading waits until someone opens it for writing, and here nobody does.
    // The limit of 60 seconds turns such a wait into a failed check instead of a test that does
    // not end.
    RunResult map = runCommandWithin(std::chrono::seconds(60), LEEMAP_MAP_PROGRAM, c.arguments, folder.path());
    EXPECT_FALSE(map.hung);
    EXPECT_EQ(map.exitStatus, c.status) << map.err;
    EXPECT_NE(map.err.find(c.errHas), std::string::npos) << map.err;
    EXPECT_EQ(map.out, "");
    auto after = folderSnapshot(folder.path());
    // Holds for files that were there as well as for new ones. On a failure the text names what
    // changed rather than printing both snapshots alone.
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

TEST(MapStatus, UsageErrorsTakeOneLine) {
  TempFolder folder;
  // Three kinds of wrong use: no arguments at all, a value out of range and an unknown option.
  // None of the files named is there, and none is needed for the error to be found.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--wind", "400", "--angle", "6", "a", "b"}, {"--bogus"}}) {
    RunResult map = runMap(folder, arguments);
    EXPECT_EQ(map.exitStatus, 1);
    // One line break means one message that ends its line, with no usage text printed after it.
    EXPECT_EQ(std::count(map.err.begin(), map.err.end(), '\n'), 1) << map.err;
  }
}

// Asking for help or the version is no error: the status is 0 and the text goes to standard
// output, in contrast to the usage errors, which go to standard error with status 1.
TEST(MapStatus, HelpAndVersionOnStandardOutput) {
  TempFolder folder;
  RunResult help = runMap(folder, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.out.starts_with("usage: leemap-map --wind DIRECTION --angle ANGLE [options] SRC DST\n"));
  // Pins the meaning of the statuses that the table of cases above relies on; a change to either
  // has to be made in both.
  EXPECT_NE(help.out.find("exit status: 0 written, 1 usage, 2 SRC unreadable, 3 SRC refused, 4 DST not written"),
            std::string::npos);
  RunResult version = runMap(folder, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  // LEEMAP_VERSION is a string literal that the build defines, joined here with its neighbours.
  // The equality also rules out any further line.
  EXPECT_EQ(version.out, "leemap-map " LEEMAP_VERSION "\n");
}

// ---------------------------------------------------------------------------------------------
// The target: replaced only when asked, and only by a whole new file.

TEST(MapTarget, AnExistingTargetIsReplacedOnlyByACompleteRun) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", terrainRaster({.columns = 48, .rows = 37}));
  // Good terrain but for one value that lies beyond the model's numbers. Float64 is needed to
  // store it, as 1e300 exceeds what a Float32 can hold.
  std::vector<double> broken = terrain(48, 37);
  broken.back() = 1e300;  // the last cell the sweep reads for a wind from the north-west
  writeRaster(folder.file("broken.tif"), "GTiff", {.columns = 48, .rows = 37, .values = broken, .type = GDT_Float64});
  // Plain text stands in for an older map, since the test only has to see whether these bytes are
  // still there.
  folder.write("out.tif", "an older map");
  folder.write("out.tif.aux.xml", "<PAMDataset/>");

  // The run has permission to replace the target and fails all the same, at the end of its sweep.
  // Permission alone must not cost the user the older file.
  RunResult failed = runMap(folder, {"--wind", "315", "--angle", "6", "--overwrite", "broken.tif", "out.tif"});
  EXPECT_EQ(failed.exitStatus, 3) << failed.err;
  // The last of 48 * 37 = 1776 cells has the index 1775 = 36 * 48 + 47. Pixels and lines are
  // counted from 0.
  EXPECT_NE(failed.err.find("(pixel 47, line 36)"), std::string::npos) << failed.err;
  // Target and side file are checked together: replacing one of them would leave a pair that does
  // not belong together.
  EXPECT_EQ(folder.read("out.tif"), "an older map");
  EXPECT_EQ(folder.read("out.tif.aux.xml"), "<PAMDataset/>");
  EXPECT_EQ(leftovers(folder), std::vector<std::string>{});

  // The same command with a good source, over the same two files, now has to go through.
  RunResult replaced = runMap(folder, {"--wind", "315", "--angle", "6", "--overwrite", "src.tif", "out.tif"});
  EXPECT_EQ(replaced.exitStatus, 0) << replaced.err;
  // The older files held no class names, so reading them back shows that a new map stands there.
  EXPECT_EQ(readClassRasterFile(folder.file("out.tif")).categories,
            (std::vector<std::string>{"no data", "Protected", "Exposed"}));
  EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

TEST(MapTarget, WhatStandsAtTheTargetAndItsSideFile) {
  // The target out.tif and its side file out.tif.aux.xml; decoys elsewhere in the folder, which
  // links lead to, never change.
  struct Case {
    std::string name;
    std::function<void(const TempFolder&)> prepare;
    bool overwrite;
    int status;
    std::string errHas;  // "" for no message but the source's note
  };
  // The text contains the file's own name, so two files made this way can be told apart in a
  // snapshot. The name is captured by value because the returned function outlives the call.
  auto file = [](std::string name) { return [name](const TempFolder& f) { f.write(name, "the user's own " + name); }; };
  // Makes a link called name that leads to the file to, after writing that file as a decoy. The
  // source is left out of the writing, or the raster would be replaced by text before the run
  // reads it.
  auto link = [](std::string to, std::string name) {
    return [to, name](const TempFolder& f) {
      if (to != "src.tif") f.write(to, "a decoy: " + to);
      fs::create_symlink(to, f.path() / name);
    };
  };
  // Runs one preparation after the other, for cases that need something at the target and at its
  // side file.
  auto both = [](std::function<void(const TempFolder&)> a, std::function<void(const TempFolder&)> b) {
    return [a, b](const TempFolder& f) {
      a(f);
      b(f);
    };
  };
  // The whole message with its line break, because the test compares standard error for equality
  // and not for a part.
  const std::string exists = "leemap-map: out.tif exists (--overwrite replaces it)\n";
  const std::string sideExists = "leemap-map: out.tif.aux.xml exists (--overwrite replaces it)\n";
  const std::vector<Case> cases = {
      {"nothing there", [](const TempFolder&) {}, false, 0, ""},
      {"a file at the target", file("out.tif"), false, 4, exists},
      {"a link at the target", link("decoy", "out.tif"), false, 4, exists},
      {"a link at the target that names no file", link("gone/none", "out.tif"), false, 4, exists},
      {"a link at the target, replaced as a link", link("elsewhere/decoy", "out.tif"), true, 0, ""},
      {"a side file left without its target: replaced, with a note", file("out.tif.aux.xml"), false, 0,
       "leemap-map: note: replaced out.tif.aux.xml, a side file left from an earlier out.tif that is no longer there\n"},
      {"a link at the side file", link("elsewhere/decoy", "out.tif.aux.xml"), false, 4, sideExists},
      {"a link at the side file, replaced as a link", link("elsewhere/decoy", "out.tif.aux.xml"), true, 0, ""},
      {"files at both, replaced", both(file("out.tif"), file("out.tif.aux.xml")), true, 0, ""},
      {"links at both, replaced as links", both(link("decoy", "out.tif"), link("decoy2", "out.tif.aux.xml")), true, 0,
       ""},
      {"a side file that is a link to the source", link("src.tif", "out.tif.aux.xml"), true, 4,
       "leemap-map: out.tif.aux.xml is the input file src.tif\n"},
  };
  // The raster names no elevation unit, so this note comes first in every case. That includes the
  // runs refused with status 4: the source has been looked at by the time the target is reported.
  const std::string sourceNote = "leemap-map: note: src.tif names no elevation unit; its elevations are taken in "
                                 "metres, the unit of its coordinates\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file("src.tif"), "GTiff", terrainRaster({.columns = 48, .rows = 37}));
    c.prepare(folder);
    auto before = folderSnapshot(folder.path());
    std::vector<std::string> arguments = {"--wind", "200", "--angle", "6", "src.tif", "out.tif"};
    // Added after the operands, which the program has to accept as well.
    if (c.overwrite) arguments.push_back("--overwrite");
    RunResult map = runMap(folder, arguments);
    EXPECT_EQ(map.exitStatus, c.status) << map.err;
    // Equality rules out any further line. For the case of the side file left alone, its note has
    // to follow the source's.
    EXPECT_EQ(map.err, sourceNote + c.errHas);
    auto after = folderSnapshot(folder.path());
    if (c.status == 0) {
      EXPECT_EQ(readClassRasterFile(folder.file("out.tif")).columns, 48);
      // is_symlink looks at the name itself and does not follow it. A successful run has to leave
      // plain files at both names, not links through which it wrote elsewhere.
      EXPECT_FALSE(fs::is_symlink(folder.path() / "out.tif") || fs::is_symlink(folder.path() / "out.tif.aux.xml"));
      // These two names may change in a successful run, so the new state is copied into the
      // expectation. Whatever else is in the folder, the source and the decoys among it, is still
      // compared with the state before.
      for (const char* name : {"out.tif", "out.tif.aux.xml"}) before[name] = after[name];
    }
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

TEST(MapTarget, SideFilesAreNamedAsGdalNamesThemForTheTarget) {
  // Every file of the output is the one GDAL itself writes beside that name (a copy of the output
  // by the same driver, in a folder of its own, is the reference); a file of the name the side
  // file would have had beside a temporary name is left alone.
  struct Case {
    std::string format;
    std::string target;
  };
  const std::vector<Case> cases = {{"ENVI", "out3"}, {"ENVI", "o.bin"}, {"EHdr", "e.bil"},
                                   {"AAIGrid", "g.asc"}, {"XYZ", "x.xyz"}, {"RST", "r.rst"}};
  // One folder for all cases, emptied at the end of each, so that it holds just the files of the
  // format being looked at.
  TempFolder reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " " + c.target);
    TempFolder folder;
    writeRaster(folder.file("src.tif"), "GTiff", terrainRaster({.columns = 48, .rows = 37, .srs = "EPSG:32633"}));
    for (const char* decoy : {"hdr", "prj", "clr", "rdc", "smp", "aux.xml"}) folder.write(decoy, "precious");
    // Holds the source and the decoys. It serves twice below: to tell new names from old ones and
    // to show that the old files kept their contents.
    auto before = folderSnapshot(folder.path());
    RunResult map = runMap(folder, {"-q", "-of", c.format, "--wind", "200", "--angle", "6", "src.tif", c.target});
    ASSERT_EQ(map.exitStatus, 0) << map.err;
    // The same map as a GeoTIFF, the format whose cells the other tests compare with the model,
    // used here to check the cells in the format of the case.
    RunResult tiff = runMap(folder, {"-q", "--wind", "200", "--angle", "6", "src.tif", "reference.tif"});
    ASSERT_EQ(tiff.exitStatus, 0) << tiff.err;
    EXPECT_EQ(readClassRasterFile(folder.file(c.target)).cells, readClassRasterFile(folder.file("reference.tif")).cells);

    GDALDatasetH written = GDALOpen(folder.file(c.target).c_str(), GA_ReadOnly);
    ASSERT_NE(written, nullptr);
    // The copy gets the same file name as the target, since drivers derive the names of their side
    // files from it. Only the folder differs.
    std::string copyPath = reference.file(c.target);
    // FALSE lets the driver copy even when the format cannot hold everything the map carries, such
    // as its colours.
    GDALDatasetH copy =
        GDALCreateCopy(GDALGetDriverByName(c.format.c_str()), copyPath.c_str(), written, FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    // Closing makes the driver finish its files, including those it writes last, so the folder can
    // be listed afterwards. The copy is closed before the dataset it was made from.
    GDALClose(copy);
    GDALClose(written);
    std::vector<std::string> expected, made;
    for (const auto& entry : fs::directory_iterator(reference.path())) expected.push_back(entry.path().filename());
    auto after = folderSnapshot(folder.path());
    for (const auto& [name, held] : after) {
      // Leaves out the GeoTIFF made for the comparison and its side files, which begin with the
      // same name.
      if (!before.contains(name) && !name.starts_with("reference.tif")) made.push_back(name);
    }
    // A folder is listed in no particular order, so the names are sorted to be compared with those
    // of the snapshot, which come in order of name.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
    for (const auto& [name, held] : before) EXPECT_EQ(after[name], held) << name;
    // Clears the reference for the next case, which would otherwise list these files as its own.
    for (const std::string& name : expected) fs::remove(reference.path() / name);
  }
}

TEST(MapTarget, ASideFileThatWouldBeOneOfTheSourcesIsRefused) {
  // An ENVI source envsrc.bin with its header envsrc.hdr, and the ENVI target envsrc, whose
  // header is envsrc.hdr too.
  TempFolder folder;
  writeRaster(folder.file("envsrc.bin"), "ENVI", terrainRaster({.columns = 48, .rows = 37}));
  // The test rests on this header being there, so it stops if the driver has not written one under
  // that name.
  ASSERT_TRUE(folder.exists("envsrc.hdr"));
  auto before = folderSnapshot(folder.path());
  // The refusal must not depend on permission: --overwrite allows an older output to be replaced,
  // not a file that the run reads. Both runs have to give the same message, so the input is named
  // even where "exists" would also be true.
  for (bool overwrite : {false, true}) {
    std::vector<std::string> arguments = {"-q", "-of", "ENVI", "--wind", "200", "--angle", "6", "envsrc.bin", "envsrc"};
    if (overwrite) arguments.push_back("--overwrite");
    RunResult map = runMap(folder, arguments);
    EXPECT_EQ(map.exitStatus, 4);
    EXPECT_EQ(map.err, "leemap-map: envsrc.hdr is the input file envsrc.hdr\n");
    EXPECT_EQ(folderSnapshot(folder.path()), before);
  }
}

TEST(MapTarget, ASignalMidRunLeavesNoTemporaryFile) {
  TempFolder folder;
  // Nine million cells, so that the run lasts long enough to be interrupted while it is writing.
  SourceRaster big{.columns = 3000, .rows = 3000, .type = GDT_Int16};
  big.values = terrain(3000, 3000);
  writeRaster(folder.file("big.tif"), "GTiff", big);
  struct Case {
    std::string format;
    std::string waitFor;  // the temporary file whose appearance shows the run well under way
    int signal;
  };
  // Each signal meets the run at a different point or in a different format. A COG is made in two
  // steps, so it is broken off once while the intermediate copy.tif appears and once while the
  // final file does; a GeoTIFF goes straight to its final file.
  for (const Case& c : {Case{"GTiff", "/new/out.tif", SIGTERM}, Case{"COG", "/copy.tif", SIGINT},
                        Case{"COG", "/new/out.tif", SIGHUP}, Case{"GTiff", "/new/out.tif", SIGPIPE}}) {
    SCOPED_TRACE(c.format + " " + c.waitFor);
    // The folder and the large source serve all four cases, which works because each broken-off
    // run has to leave the folder as it found it.
    expectBreakOffLeavesTheFolder(folder, LEEMAP_MAP_PROGRAM,
                                  {"--wind", "200", "--angle", "6", "-of", c.format, "big.tif", "out.tif"}, c.waitFor,
                                  c.signal);
  }
}

TEST(MapTarget, KilledRunsAreClearedByTheNextAndTwoRunsToOneTargetNeverMix) {
  TempFolder folder;
  SourceRaster big{.columns = 3000, .rows = 3000, .type = GDT_Int16};
  big.values = terrain(3000, 3000);
  writeRaster(folder.file("big.tif"), "GTiff", big);
  // A small raster beside the large one, for the runs that are to be quick while the slow one is
  // killed or still at work.
  writeRaster(folder.file("src.tif"), "GTiff", terrainRaster({.columns = 48, .rows = 37}));
  // Directions from 0 in steps of 45 give the 8 bands that are counted at the end. Eight maps of
  // nine million cells leave time to kill the run or to start another beside it.
  const std::vector<std::string> slow = {"--wind", "0:360:45", "--angle", "6", "big.tif", "out.tif"};

  // Killed as it writes: by SIGKILL, its files stay until the next run in the folder; by the
  // SIGPIPE of a standard error whose reader has gone, it removes them itself.
  expectAKilledRunToBeClearedByTheNext(folder.path(), LEEMAP_MAP_PROGRAM, slow, "/new/out.tif", LEEMAP_MAP_PROGRAM,
                                       {"--wind", "200", "--angle", "6", "src.tif", "next.tif"},
                                       {"next.tif", "next.tif.aux.xml"});
  // Taken again here, as the folder now also holds next.tif and its side file from the run that
  // did the clearing.
  auto before = folderSnapshot(folder.path());
  // head ends after four lines, and the next progress line then meets a pipe without a reader.
  // PIPESTATUS[0] passes on the status of the program; the pipeline's own status would be that of
  // head.
  RunResult piped = runCommand("/bin/bash", {"-c", std::string(LEEMAP_MAP_PROGRAM) + " --progress --wind 0:360:45 "
                                             "--angle 6 big.tif out.tif 2>&1 | head -4 >/dev/null; exit ${PIPESTATUS[0]}"},
                               folder.path());
  // The shell reports a process ended by a signal as 128 plus its number, here 128 + 13 = 141. So
  // the program has to end by the signal itself and not with a status of its own.
  EXPECT_EQ(piped.exitStatus, 128 + SIGPIPE) << piped.err;
  EXPECT_EQ(folderSnapshot(folder.path()), before) << snapshotChanges(before, folderSnapshot(folder.path()));

  // A second run to a target that a first run is writing writes nothing; the first writes its
  // whole set.
  ProgramProcess first(folder.path(), {}, LEEMAP_MAP_PROGRAM, slow);
  // An upper limit for the wait below, so that a first run that fails at once leads to a failed
  // check and not to an endless loop.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The first run counts as begun when its temporary folder "new" is there. Starting the second
  // run earlier could let it reach the target first and turn the roles round.
  auto begun = [&] {
    std::vector<std::string> files = temporaryFiles(folder.path());
    return std::any_of(files.begin(), files.end(), [](const std::string& path) { return path.ends_with("/new"); });
  };
  while (!begun() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Asks for --overwrite, to show that it does not help against a run in progress. With -q the
  // note on the elevation unit is silent, so standard error holds the refusal alone.
  RunResult second = runMap(folder, {"-q", "--overwrite", "--wind", "200", "--angle", "6", "src.tif", "out.tif"});
  EXPECT_EQ(second.exitStatus, 4);
  EXPECT_EQ(second.err, "leemap-map: out.tif is being written by another run, which holds .leemap-out.tif.lock\n");
  RunResult done = first.finish();
  EXPECT_EQ(done.exitStatus, 0) << done.err;
  // The refused run would have made a map of one band, so 8 bands show that the first run's file
  // is the one in place.
  EXPECT_EQ(readRasterBands(folder.file("out.tif")).bands.size(), 8u);
  EXPECT_EQ(temporaryFiles(folder.path()), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// What a run says on standard error.

TEST(MapMessages, ProgressLinesNotesAndWarnings) {
  // Each message is compared as a whole, so these texts are part of what users and scripts may
  // rely on; a change of wording has to be made here too.
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", terrainRaster({.columns = 48, .rows = 37}));
  RunResult lines = runMap(folder, {"--progress", "--wind", "200", "--angle", "6", "src.tif", "a.tif"});
  ASSERT_EQ(lines.exitStatus, 0) << lines.err;
  EXPECT_EQ(lines.out, "");
  std::string expected = "leemap-map: note: src.tif names no elevation unit; its elevations are taken in metres, "
                         "the unit of its coordinates\n";
  // 101 lines, from 0% to 100%, each percentage once and in order, even though the raster has just
  // 37 rows. They follow the note on the source.
  for (int percent = 0; percent <= 100; ++percent) expected += std::to_string(percent) + "%\n";
  EXPECT_EQ(lines.err, expected);

  // Standard error is no terminal here: no bar; the note once; --quiet silences it.
  RunResult plain = runMap(folder, {"--wind", "200", "--angle", "6", "src.tif", "b.tif"});
  EXPECT_EQ(plain.err, "leemap-map: note: src.tif names no elevation unit; its elevations are taken in metres, "
                       "the unit of its coordinates\n");
  RunResult quiet = runMap(folder, {"-q", "--wind", "200", "--angle", "6", "src.tif", "c.tif"});
  EXPECT_EQ(quiet.err, "");

  // A geographic raster of more than 5 degrees north to south is taken at its mid-latitude.
  writeRaster(folder.file("tall.tif"), "GTiff",
              {.values = terrain(4, 3), .transform = std::array<double, 6>{10, 1, 0, 50, 0, -2}, .srs = "EPSG:4326",
               .unitType = "m"});
  // 3 rows of 2 degrees reach from latitude 50 down to 44, a span of 6 with its middle at 47. The
  // raster names metres as its elevation unit, so the warning stands alone.
  RunResult tall = runMap(folder, {"--wind", "200", "--angle", "6", "tall.tif", "d.tif"});
  EXPECT_EQ(tall.exitStatus, 0) << tall.err;
  // The suggested system follows from the raster's place: 4 columns from longitude 10 have their
  // middle at 12, which lies in UTM zone 33, north of the equator, hence EPSG:32633.
  EXPECT_EQ(tall.err, "leemap-map: warning: tall.tif spans 6 degrees of latitude, and every cell is taken at the "
                      "mid-latitude 47; for true distances reproject it first: gdalwarp -t_srs EPSG:32633 -r bilinear "
                      "tall.tif projected.tif\n");
}

TEST(MapMemory, AWideRasterOfFewRowsIsHeldInBlocksOfItsRowsOrRefusedWithWhatItNeeds) {
  // 3 rows of 2,000,000 columns, read through a VRT: tiles of 256 rows would hold 85 times the
  // raster's cells for each band.
  TempFolder folder;
  SourceRaster wide{.columns = 2000000, .rows = 3, .transform = std::array<double, 6>{500000, 1, 0, 4000003, 0, -1},
                    .type = GDT_Int16, .unitType = "m"};
  wide.values.resize(6000000);
  // Elevations rise from 0 to 976 and start again. As 2000000 leaves 81 when divided by 977, each
  // row is shifted against the one before, so the three rows are not alike.
  for (std::size_t cell = 0; cell < wide.values.size(); ++cell) wide.values[cell] = static_cast<double>(cell % 977);
  writeRaster(folder.file("wide.tif"), "GTiff", wide);
  {
    // The inner block closes both datasets before the program runs. The VRT is a small file that
    // refers to the TIFF, and it has to be written out completely to be opened by another process.
    GDALDatasetUniquePtr tif(GDALDataset::Open(folder.file("wide.tif").c_str(), GDAL_OF_RASTER));
    GDALDatasetUniquePtr vrt(GetGDALDriverManager()->GetDriverByName("VRT")->CreateCopy(
        folder.file("wide.vrt").c_str(), tif.get(), FALSE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(vrt);
  }
  auto before = folderSnapshot(folder.path());
  // Two directions make two bands, so the estimate has to count the output for each of them.
  RunResult refused =
      runMap(folder, {"-q", "--max-memory", "100M", "--wind", "0,120", "--angle", "6", "wide.vrt", "map.tif"});
  EXPECT_EQ(refused.exitStatus, 3) << refused.err;
  // The amount in the middle of the message is left open, as it depends on how the run divides its
  // memory. Beginning and end are checked separately; 100M is read as 100 MiB.
  EXPECT_TRUE(refused.err.starts_with("leemap-map: wide.vrt: the run would hold about ")) << refused.err;
  EXPECT_NE(refused.err.find("), more than the 100 MiB of --max-memory\n"), std::string::npos) << refused.err;
  // The refusal comes before anything is written, so it leaves no file behind, not even a
  // temporary one.
  EXPECT_EQ(folderSnapshot(folder.path()), before);

  // The same command with a larger limit succeeds, which shows that the size of the raster itself
  // is not what was refused.
  RunResult map =
      runMap(folder, {"-q", "--max-memory", "2G", "--wind", "0,120", "--angle", "6", "wide.vrt", "map.tif"});
  ASSERT_EQ(map.exitStatus, 0) << map.err;
  GDALDatasetUniquePtr written(GDALDataset::Open(folder.file("map.tif").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(written);
  int blockColumns = 0, blockRows = 0;
  // Gives the width and height of the tiles in which the band is stored. A raster of ordinary
  // shape gets tiles of 256, as checked further up.
  written->GetRasterBand(1)->GetBlockSize(&blockColumns, &blockRows);
  EXPECT_EQ(blockRows, 16);  // the least a GeoTIFF's tiles take
}

TEST(MapMessages, ASourceWithoutACellOfDataGivesAMapOfNoDataWithANote) {
  struct Case {
    std::string name;
    SourceRaster raster;
    // The options that choose the kind of output, not only a direction: one of the cases passes a
    // rose and another a measure.
    std::vector<std::string> wind;
    // The value that stands for no data in that kind of output: 0 among classes, -1 for a rose and
    // NaN for a measure.
    double noDataCell;
  };
  // Twelve cells, all without data, marked by a no-data value or by NaN. Such a source is not
  // refused: the run ends with status 0 and writes a map that holds nothing but its no-data value.
  const std::vector<Case> cases = {
      {"a no-data value in every cell, one wind",
       {.values = std::vector<double>(12, -9999), .type = GDT_Int16, .noData = -9999, .unitType = "m"},
       {"--wind", "200"}, 0},
      {"NaN in every cell, a rose", {.values = std::vector<double>(12, NAN), .unitType = "m"},
       {"--rose", "rose.csv"}, -1},
      {"NaN in every cell, measures", {.values = std::vector<double>(12, NAN), .unitType = "m"},
       {"--measure", "depth", "--wind", "200"}, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file("src.tif"), "GTiff", c.raster);
    // Written in every case although one of them reads it, which keeps the steps the same for all.
    folder.write("rose.csv", "0,1\n90,3\n");
    std::vector<std::string> arguments = c.wind;
    arguments.insert(arguments.end(), {"--angle", "6", "src.tif", "map.tif"});
    RunResult map = runMap(folder, arguments);
    ASSERT_EQ(map.exitStatus, 0) << map.err;
    // The note names the value as the map holds it. NaN is asked for first because it equals
    // nothing, itself included, and would otherwise end up as "-1".
    EXPECT_EQ(map.err, "leemap-map: note: src.tif has no cell with data: every cell of map.tif is " +
                           std::string(std::isnan(c.noDataCell) ? "NaN" : c.noDataCell == 0 ? "0" : "-1") +
                           ", no data\n");
    RasterBandsFile file = readRasterBands(folder.file("map.tif"));
    // Ends the test if there is no band, before the first one is used below.
    ASSERT_EQ(file.bands.size(), 1u);
    for (double cell : file.bands[0].values) {
      // NaN needs its own test, as cell == NAN is false for every cell.
      EXPECT_TRUE(std::isnan(c.noDataCell) ? std::isnan(cell) : cell == c.noDataCell) << cell;
    }
  }
}

}  // namespace
}  // namespace leemap::tools::testing
