// leemap-export as its users run it: leemap's own results, and pairs written like them, turned
// into georeferenced rasters and read back through GDAL.

#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/idrisi_text.h"
#include "common/output_file.h"
#include "support/class_rasters.h"
#include "support/gdal_rasters.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

namespace fs = std::filesystem;

// Runs leemap-export as a separate process in a temporary folder and compares the exit status, the
// messages and the raster that GDAL reads back. Two tests begin with a real leemap run on copies
// of the sample; the others write a small pair of .doc and .img files, so that a single field can
// be varied. Tests of refusals and of targets take a snapshot of the folder before and after the
// run and compare the two, so preparation has to be finished before the first snapshot.
const std::string Sample = LEEMAP_SOURCE_DIR "/sample/";

// The folder is the working directory of the run, so plain names such as "run" and "a.tif" in the
// arguments, and in the expected messages, refer to files in it.
RunResult runExport(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runCommand(LEEMAP_EXPORT_PROGRAM, arguments, folder.path());
}

/// The sample's elevations in a folder of their own, and leemap's result for a wind from 200
/// degrees with an inflection angle of 6 as wind200.
void runSample(const TempFolder& folder) {
  // Copies are used so that the run writes its results beside them and the sample folder stays as
  // it is.
  for (const char* name : {"olinda.img", "olinda.doc", "idrisi.env"}) fs::copy_file(Sample + name, folder.path() / name);
  RunResult run = runLeemap(folder.path(), "olinda", "wind200");
  // A fatal check leaves only this function, not the test that called it, and it requires the
  // function to return void.
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
}

std::string elevationsWkt() { return readClassRasterFile(Sample + "olinda_dem_utm25s.tif").srsWkt; }

// Turns a name such as EPSG:32725 into the WKT that the tests compare with. GDAL allocates the
// text, so it is copied into a string before CPLFree releases it.
std::string wktOf(const std::string& userInput) {
  OGRSpatialReference srs;
  srs.SetFromUserInput(userInput.c_str());
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  std::string text = wkt;
  CPLFree(wkt);
  return text;
}

TEST(ExportSample, LeemapsResultAsAGisReadsIt) {
  TempFolder folder;
  runSample(folder);
  // NAME is given without an extension here and as wind200.img in the next test; both have to find
  // the same pair.
  RunResult exported = runExport(folder, {"wind200", "wind200.tif"});
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  EXPECT_EQ(exported.out, "");
  // A run with nothing to remark on is silent on both streams, so a stray warning fails the test.
  EXPECT_EQ(exported.err, "");
  ClassRasterFile file = readClassRasterFile(folder.file("wind200.tif"));
  std::string image = folder.read("wind200.img");
  // The image is one byte for each cell without a header, so its bytes can be compared directly
  // with the cells of the raster, in rows of 111.
  EXPECT_EQ(firstDifference({image.begin(), image.end()}, file.cells, 111), "");
  // The georeferencing of the documentation that leemap wrote: its extent to 11 digits.
  EXPECT_EQ(file.transform, (std::array<double, 6>{288776.25, (298765.59148 - 288776.25) / 111, 0, 9120760.75, 0,
                                                   -(9120760.75 - 9110771.4086) / 111}));
  // Compares the systems and not their WKT, as one system can be written in more than one way.
  EXPECT_TRUE(sameCoordinateSystem(file.srsWkt, wktOf("EPSG:32725"))) << file.srsWkt;
  EXPECT_EQ(file.dataType, "Byte");
  EXPECT_EQ(file.noData, std::optional<double>(0));
  // The last number of an entry is its opacity: value 0, which is also the no-data value, is fully
  // transparent, and the two classes are opaque.
  EXPECT_EQ(file.colours, (std::vector<ColourEntry>{{0, 0, 0, 0}, {30, 90, 230, 255}, {240, 110, 20, 255}}));
  EXPECT_EQ(file.categories, (std::vector<std::string>{"no data", "Protected", "Exposed"}));
  // The wind and the angle were not given to the export; they have to come from the documentation
  // of the pair.
  EXPECT_EQ(file.description, "Exposure to wind from 200 degrees, inflection angle 6 degrees");
  EXPECT_EQ(file.metadata["LEEMAP_WIND"], "200");
  EXPECT_EQ(file.metadata["LEEMAP_ANGLE"], "6");
  EXPECT_EQ(file.compression, "DEFLATE");
}

TEST(ExportSample, LikeTheElevationsItIsTheMapOfTheSameWind) {
  TempFolder folder;
  runSample(folder);
  std::string elevations = Sample + "olinda_dem_utm25s.tif";
  RunResult exported = runExport(folder, {"wind200.img", "exported.tif", "--like", elevations});
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  // The same wind and angle as in runSample, but worked out by the map tool directly from the
  // GeoTIFF. The two ways have to meet in the same cells.
  RunResult mapped = runCommand(LEEMAP_MAP_PROGRAM, {"-q", "--wind", "200", "--angle", "6", elevations, "mapped.tif"},
                                folder.path());
  ASSERT_EQ(mapped.exitStatus, 0) << mapped.err;
  ClassRasterFile exportedFile = readClassRasterFile(folder.file("exported.tif"));
  ClassRasterFile mappedFile = readClassRasterFile(folder.file("mapped.tif"));
  EXPECT_EQ(firstDifference(mappedFile.cells, exportedFile.cells, 111), "");
  // Exact equality is possible because --like takes the georeferencing from the elevations
  // themselves; the documentation holds it only in rounded form.
  EXPECT_EQ(exportedFile.transform, mappedFile.transform);
  EXPECT_TRUE(sameCoordinateSystem(exportedFile.srsWkt, elevationsWkt()));
  // The whole metadata is compared, so an entry that only one of the tools writes fails the test
  // as well.
  EXPECT_EQ(exportedFile.metadata, mappedFile.metadata);
  EXPECT_EQ(exportedFile.description, mappedFile.description);
}

// ---------------------------------------------------------------------------------------------

/// A pair written as leemap writes its results: 4 columns, 3 rows.
struct Pair {
  // The spacing belongs to the layout of the title, from which the tests expect a wind of 22.5 and
  // an angle of 12.5 to be read.
  std::string title = "Wind direction  22.5   Inflection 12.5";
  std::string dataType = "byte";
  std::string refSystem = "utm-33n";
  // Twelve bytes, row after row, for the 4 columns and 3 rows that writePair documents. A test
  // that gives another image has to keep that length unless the length is what it tests.
  std::string image = std::string("\1\2\1\2\2\2\1\1\2\1\2\2", 12);
};

void writePair(const TempFolder& folder, const std::string& name, const Pair& pair) {
  Documentation doc;
  doc.title = pair.title;
  doc.dataType = pair.dataType;
  doc.columns = 4;
  doc.rows = 3;
  doc.refSystem = pair.refSystem;
  // The extent makes cells of 30 by 30: 120 over 4 columns and 90 over 3 rows. The transforms
  // expected below start from the upper left corner, minX and maxY, and step down by -30.
  doc.minX = 500000;
  doc.maxX = 500120;
  doc.minY = 4000000;
  doc.maxY = 4000090;
  doc.maxValue = 2;
  // The position in the list is the cell value; 0 has no name of its own.
  doc.categories = {"", "Protected", "Exposed"};
  folder.write(name + ".doc", documentationText(doc));
  folder.write(name + ".img", pair.image);
}

TEST(ExportReference, TheCoordinateSystemThatTheReferenceSystemNames) {
  struct Case {
    std::string refSystem;
    std::string system;  // "" for none
  };
  // The UTM codes are 32600 plus the zone in the north and 32700 plus the zone in the south, so
  // utm-33n is 32633 and utm-7s is 32707. Letter case does not matter, but the form is strict: a
  // zone above 60, a leading zero, a missing hemisphere or "latlong" without its slash names no
  // system.
  for (const Case& c : std::initializer_list<Case>{{"utm-33n", "EPSG:32633"},
                                                   {"utm-7s", "EPSG:32707"},
                                                   {"UTM-60S", "EPSG:32760"},
                                                   {"lat/long", "EPSG:4326"},
                                                   {"Lat/Long", "EPSG:4326"},
                                                   {"plane", ""},
                                                   {"utm-61n", ""},
                                                   {"utm-07n", ""},
                                                   {"utm-33", ""},
                                                   {"latlong", ""},
                                                   {"nad83-new-york-long-island-ftus", ""}}) {
    SCOPED_TRACE(c.refSystem);
    TempFolder folder;
    writePair(folder, "run", {.refSystem = c.refSystem});
    RunResult exported = runExport(folder, {"run", "run.tif"});
    // An unknown reference system is no failure: the raster is still written, without a system and
    // with a remark on standard error.
    ASSERT_EQ(exported.exitStatus, 0) << exported.err;
    ClassRasterFile file = readClassRasterFile(folder.file("run.tif"));
    // The grid and the cells have to be the same in every row, whether or not the system is known.
    EXPECT_EQ(file.transform, (std::array<double, 6>{500000, 30, 0, 4000090, 0, -30}));
    EXPECT_EQ(file.cells, (std::vector<uint8_t>{1, 2, 1, 2, 2, 2, 1, 1, 2, 1, 2, 2}));
    EXPECT_EQ(file.metadata["LEEMAP_WIND"], "22.5");
    EXPECT_EQ(file.metadata["LEEMAP_ANGLE"], "12.5");
    if (c.system.empty()) {
      EXPECT_EQ(file.srsWkt, "");
      EXPECT_NE(exported.err.find("names no coordinate system; the output has none (--like SRC gives it that of SRC)"),
                std::string::npos)
          << exported.err;
    } else {
      EXPECT_TRUE(sameCoordinateSystem(file.srsWkt, wktOf(c.system))) << file.srsWkt;
      EXPECT_EQ(exported.err, "");
    }
  }
}

TEST(ExportReference, ALikeRasterOfAnotherGridGivesItsSystemButNotItsGrid) {
  TempFolder folder;
  writePair(folder, "run", {});
  // Five columns against the four of the pair, so the grids cannot match, and zone 34 against the
  // pair's 33, so the result shows which of the two the system was taken from.
  writeRaster(folder.file("other.tif"), "GTiff", {.columns = 5, .rows = 3, .srs = "EPSG:32634"});
  RunResult exported = runExport(folder, {"--like", "other.tif", "run", "run.tif"});
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  EXPECT_NE(exported.err.find("other.tif is not on the grid of run.doc; the georeferencing comes from run.doc"),
            std::string::npos)
      << exported.err;
  ClassRasterFile file = readClassRasterFile(folder.file("run.tif"));
  EXPECT_TRUE(sameCoordinateSystem(file.srsWkt, wktOf("EPSG:32634")));
  EXPECT_EQ(file.transform, (std::array<double, 6>{500000, 30, 0, 4000090, 0, -30}));
}

TEST(ExportReference, ATitleWithoutAWindAndCellsOfOtherValues) {
  TempFolder folder;
  // The length is spelled out because the image holds a zero byte, at which a string made from the
  // literal alone would end. The 3 and the 7 are the 2 cells of the warning; 0 is an accepted
  // value.
  writePair(folder, "run", {.title = "classes drawn by hand", .image = std::string("\1\2\0\3\2\2\1\1\2\1\2\7", 12)});
  RunResult exported = runExport(folder, {"run", "run.tif"});
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  EXPECT_NE(exported.err.find("note: the title of run.doc names no wind"), std::string::npos) << exported.err;
  EXPECT_NE(exported.err.find("warning: 2 cells of run.doc hold other values than 0, 1 and 2"), std::string::npos)
      << exported.err;
  ClassRasterFile file = readClassRasterFile(folder.file("run.tif"));
  EXPECT_EQ(file.description, "Exposure classes");
  // Asks with count, since looking the key up with [] would add an empty entry and hide whether it
  // was there.
  EXPECT_EQ(file.metadata.count("LEEMAP_WIND"), 0u);
  // The warning changes nothing in the data: 3 and 7 are written as they stand.
  EXPECT_EQ(file.cells, (std::vector<uint8_t>{1, 2, 0, 3, 2, 2, 1, 1, 2, 1, 2, 7}));
}

// ---------------------------------------------------------------------------------------------

struct StatusCase {
  std::string name;
  std::vector<std::string> arguments;
  // Builds the folder before the run; it may be empty, for rows that need no files.
  std::function<void(const TempFolder&)> prepare;
  // The rows use 1 for a command line that cannot be carried out, 2 for input that cannot be read,
  // 3 for input of the wrong kind and 4 for a target that may not be written.
  int status;
  std::string errHas;
};

TEST(ExportStatus, EveryFailureSaysWhyAndLeavesTheFolderAsItWas) {
  // Makes a prepare function from the fields a row changes. The pair is captured by value because
  // the function runs long after this call has returned.
  auto pair = [](Pair p) { return [p](const TempFolder& f) { writePair(f, "run", p); }; };
  const std::vector<StatusCase> cases = {
      {"no arguments", {}, {}, 1, "NAME and DST are needed"},
      {"three operands", {"run", "a.tif", "b.tif"}, pair({}), 1, "only NAME and DST are operands, not b.tif"},
      {"an unknown option", {"run", "a.tif", "--force"}, pair({}), 1, "unknown option --force"},
      {"--like without a raster", {"run", "a.tif", "--like"}, pair({}), 1, "--like needs a raster"},
      {"a format that cannot hold bytes", {"-of", "GTX", "run", "a.tif"}, pair({}), 1, "cannot write Byte rasters"},
      {"no such pair", {"run", "a.tif"}, {}, 2, "cannot read run.doc: No such file or directory"},
      {"an image missing", {"run", "a.tif"},
       [](const TempFolder& f) {
         // Writes the whole pair and then takes the image away, so the documentation is valid and
         // the image is the only thing missing.
         writePair(f, "run", {});
         fs::remove(f.path() / "run.img");
       },
       2, "cannot read run.img"},
      {"an image too short", {"run", "a.tif"}, pair({.image = "\1\2\1"}), 2,
       "run.img holds 3 bytes, fewer than the 12 of its 4 columns and 3 rows"},
      {"a documentation of too few lines", {"run", "a.tif"},
       [](const TempFolder& f) {
         f.write("run.doc", "file title  : x\r\n");
         f.write("run.img", std::string(12, '\1'));
       },
       2, "run.doc: it has 1 lines"},
      {"a like raster that does not exist", {"run", "a.tif", "--like", "dem.tif"}, pair({}), 2,
       "cannot read dem.tif as a raster"},
      {"a like raster that is a FIFO", {"run", "a.tif", "--like", "dem.tif"},
       [](const TempFolder& f) {
         writePair(f, "run", {});
         // Nothing writes to this FIFO, so opening it for reading would wait without end. The time
         // limit of the run below turns such a wait into a failure.
         ASSERT_EQ(::mkfifo(f.file("dem.tif").c_str(), 0600), 0);
       },
       2, "cannot read dem.tif: it is a FIFO, not a regular file"},
      {"an elevation raster", {"run", "a.tif"}, pair({.dataType = "integer"}), 3,
       "run.doc describes integer cells in binary form"},
      {"an existing target", {"run", "a.tif"},
       [](const TempFolder& f) {
         writePair(f, "run", {});
         f.write("a.tif", "older");
       },
       4, "a.tif exists (--overwrite replaces it)"},
      {"the image as the target", {"--overwrite", "run", "run.img"}, pair({}), 4, "run.img is the input file run.img"},
      {"the like raster as the target", {"--overwrite", "--like", "dem.tif", "run", "dem.tif"},
       [](const TempFolder& f) {
         writePair(f, "run", {});
         writeRaster(f.file("dem.tif"), "GTiff", {});
       },
       4, "dem.tif is the input file"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // Calling an empty std::function throws, so rows without a preparation are skipped here.
    if (c.prepare) c.prepare(folder);
    auto before = folderSnapshot(folder.path());
    RunResult exported = runCommandWithin(std::chrono::seconds(60), LEEMAP_EXPORT_PROGRAM, c.arguments, folder.path());
    EXPECT_FALSE(exported.hung);
    EXPECT_EQ(exported.exitStatus, c.status) << exported.err;
    EXPECT_NE(exported.err.find(c.errHas), std::string::npos) << exported.err;
    auto after = folderSnapshot(folder.path());
    // Covers more than the target: a partial raster, a side file or a lock left behind by a
    // refused run would show up as a difference.
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

TEST(ExportTarget, WhatStandsAtTheTargetAndItsSideFiles) {
  // Decoys that links lead to never change; what a run writes is DST and the side files GDAL
  // names after DST itself.
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::function<void(const TempFolder&)> prepare;
    int status;
    std::string errHas;
    // The names that have to change in the run, with DST first, as the check of the cells relies
    // on it. Everything else in the snapshot has to stay the same.
    std::vector<std::string> written;
    std::string locked = "";  // a name that another run holds meanwhile
  };
  // Writes a file and a link to it under a name that the export will want to use. The path in the
  // link is relative to the folder that holds the link, so "maps/decoy" is found from the top of
  // the temporary folder.
  auto link = [](std::string to, std::string name) {
    return [to, name](const TempFolder& f) {
      f.write(to, "a decoy: " + to);
      fs::create_symlink(to, f.path() / name);
    };
  };
  const std::vector<Case> cases = {
      {"a link at the target", {"run", "a.tif"}, link("decoy", "a.tif"), 4, "a.tif exists (--overwrite replaces it)"},
      {"a link at the target, replaced as a link", {"--overwrite", "run", "a.tif"}, link("maps/decoy", "a.tif"), 0, "",
       {"a.tif", "a.tif.aux.xml"}},
      {"a link at the side file, replaced as a link", {"--overwrite", "run", "a.tif"},
       link("maps/decoy", "a.tif.aux.xml"), 0, "", {"a.tif", "a.tif.aux.xml"}},
      {"an ENVI header named after the target, not after a temporary name", {"-of", "ENVI", "run", "out3"},
       [](const TempFolder& f) { f.write("hdr", "precious"); }, 0, "", {"out3", "out3.hdr", "out3.aux.xml"}},
      {"a target that another run is writing", {"--overwrite", "run", "a.tif"}, [](const TempFolder&) {}, 4,
       "a.tif is being written by another run, which holds .leemap-a.tif.lock", {}, "a.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writePair(folder, "run", {});
    c.prepare(folder);
    std::string problem;
    // Held until the end of the round, so that the export finds the lock taken. It is taken before
    // the snapshot, so its lock file counts as part of the folder's earlier state.
    std::optional<OutputLock> lock = c.locked.empty() ? std::nullopt : OutputLock::take(folder.file(c.locked), problem);
    auto before = folderSnapshot(folder.path());
    RunResult exported = runExport(folder, c.arguments);
    EXPECT_EQ(exported.exitStatus, c.status) << exported.err;
    EXPECT_NE(exported.err.find(c.errHas), std::string::npos) << exported.err;
    auto after = folderSnapshot(folder.path());
    for (const std::string& name : c.written) {
      EXPECT_NE(after[name], before[name]) << name << " was not written";
      // Once a name is known to have changed, its new state is copied into the earlier snapshot.
      // The comparison after the loop then speaks only of names that are not listed, and still
      // catches an unexpected file.
      before[name] = after[name];
    }
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
    // The rows that expect a refusal list no written files, so written[0] exists only when the
    // status is 0.
    if (c.status == 0) {
      // Kept in a variable because begin and end have to come from the same string; two uses of
      // Pair{}.image would be two different temporaries.
      const std::string image = Pair{}.image;
      EXPECT_EQ(readClassRasterFile(folder.file(c.written[0])).cells, std::vector<uint8_t>(image.begin(), image.end()));
    }
  }
}

TEST(ExportStatus, HelpAndVersionOnStandardOutput) {
  TempFolder folder;
  RunResult help = runExport(folder, {"-h"});
  EXPECT_EQ(help.exitStatus, 0);
  // Only the first line of the help is fixed here, so the list of options can grow without a
  // change to this test.
  EXPECT_TRUE(help.out.starts_with("usage: leemap-export NAME DST [--like SRC] [options]\n"));
  RunResult version = runExport(folder, {"--version"});
  // The whole output is compared, and the version comes from the build through LEEMAP_VERSION, so
  // a new version needs no edit.
  EXPECT_EQ(version.out, "leemap-export " LEEMAP_VERSION "\n");
}

}  // namespace
}  // namespace leemap::tools::testing
