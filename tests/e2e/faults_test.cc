// Runs that meet a fault of the machine or of their files, and the break-off keys: each ends with
// its code and leaves exactly what it had written, never touching the files it was given.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/e2e_case.h"
#include "support/idrisi_files.h"

namespace leemap::testing {
namespace {

const std::string Env = environmentFile();
const std::string UpToInput = Banner + std::string(EnvPrompt) + std::string(InputPrompt);
const std::string UpToWind = UpToInput + std::string(OutputPrompt) + std::string(WindPrompt);
const std::string UpToAngle = UpToWind + std::string(AnglePrompt);

/// The output image of a run of the raster that meets no fault.
std::string classesOf(const RasterFiles& raster, const std::string& wind) {
  TempFolder folder;
  folder.write("idrisi.env", Env);
  folder.write("dem.img", raster.image);
  folder.write("dem.doc", raster.doc);
  RunResult result = runProgram(folder.path(), answers({".", "dem", "out", wind, "6"}));
  EXPECT_EQ(result.exitStatus, 0);
  return folder.read("out.img");
}

TEST(Faults, AFullDiskWhileTheOutputIsWritten) {
  // 20 rows of 3000 cells are two output blocks of 30000 bytes.
  RasterFiles raster = hills(20, 3000);
  std::vector<FileBytes> files = {{"idrisi.env", Env}, {"dem.img", raster.image}, {"dem.doc", raster.doc}};
  std::string sequential = classesOf(raster, "30");
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           {.name = "rows top down: the full blocks written before the disk filled up remain",
            .files = files,
            .answers = answers({".", "dem", "out", "30", "6"}),
            .out = UpToAngle,
            .err = reportOf(101),
            .status = 101,
            .written = {{"out.img", sequential.substr(0, 30000)}},
            .absent = {"out.doc"},
            .limits = {.fileSizeBytes = 30000}},
           {.name = "rows bottom up: the zero fill meets the full disk",
            .files = files,
            .answers = answers({".", "dem", "out", "200", "6"}),
            .out = UpToAngle,
            .err = reportOf(101),
            .status = 101,
            .written = {{"out.img", std::string(45000, '\0')}},
            .absent = {"out.doc"},
            .limits = {.fileSizeBytes = 45000}},
       }) {
    expectRun(c);
  }
}

/// The bytes that a run which failed at processing row k (its rows before it stored one at a time)
/// leaves of the output `classes`: in sequential mode the completed 30000-byte blocks of those
/// rows, in seek mode those rows in their places and zero bytes elsewhere.
std::string leftBeforeRow(const std::string& classes, int columns, int k, bool rowsTopDown) {
  size_t rowsBefore = static_cast<size_t>(k - 1) * static_cast<size_t>(columns);
  if (rowsTopDown) return classes.substr(0, rowsBefore / 30000 * 30000);
  std::string left(classes.size(), '\0');
  auto stored = static_cast<std::ptrdiff_t>(rowsBefore);
  std::copy(classes.end() - stored, classes.end(), left.end() - stored);
  return left;
}

TEST(Faults, AFileSizeLimitKeepsAsMuchAsFitsAndFailsWhereRowsOneAtATimeFailed) {
  // 101 rows of 3000 cells: ten whole output blocks and a part of one. Whatever the limit, the
  // image holds as many bytes as fit; a limit within the whole blocks fails while the rows are
  // classified, one within the last part when the images close, and in seek mode any limit below
  // the whole image fails in the zero fill.
  RasterFiles raster = hills(101, 3000);
  std::vector<FileBytes> files = {{"idrisi.env", Env}, {"dem.img", raster.image}, {"dem.doc", raster.doc}};
  const size_t Whole = 303000;
  for (const char* wind : {"30", "300", "120", "200"}) {
    bool rowsTopDown = std::string(wind) == "30" || std::string(wind) == "300";
    std::string classes = classesOf(raster, wind);
    ASSERT_EQ(classes.size(), Whole);
    for (size_t limit : {size_t{1}, size_t{29999}, size_t{30000}, size_t{30001}, size_t{65536}, size_t{239999},
                         size_t{240000}, size_t{240001}, size_t{262145}, size_t{299999}, size_t{300000},
                         size_t{300001}, size_t{302999}, Whole}) {
      std::string name = std::string("wind ") + wind + ", file size limit " + std::to_string(limit);
      if (limit == Whole) {
        expectRun({.name = name,
                   .files = files,
                   .answers = answers({".", "dem", "out", wind, "6"}),
                   .out = normalTranscript(),
                   .written = {{"out.img", classes}},
                   .limits = {.fileSizeBytes = limit}});
        continue;
      }
      const char* place = !rowsTopDown ? "000C:0004" : limit < 300000 ? "000D:0004" : "000E:0004";
      TempFolder folder;
      E2eCase c{.name = name,
                .files = files,
                .answers = answers({".", "dem", "out", wind, "6"}),
                .out = UpToAngle,
                .err = reportOf(101),
                .status = 101,
                .written = {{"out.img", rowsTopDown ? classes.substr(0, limit) : std::string(limit, '\0')}},
                .absent = {"out.doc"},
                .limits = {.fileSizeBytes = limit}};
      prepareFolder(folder, c);
      EXPECT_EQ(expectRunIn(folder, c).err, std::string("Runtime error 101 at ") + place + ".\n") << name;
      // Nor does the image keep room on disk beyond its bytes.
      struct stat image {};
      ASSERT_EQ(stat(folder.file("out.img").c_str(), &image), 0);
      EXPECT_LE(image.st_blocks * 512, static_cast<blkcnt_t>(limit) + 8192) << name;
    }
  }
}

TEST(Faults, AReadErrorEndsTheRunAtTheRowThatMetItOneAtATime) {
  // A bad sector at a byte of the input image: the reads that reach it stop before it. Read
  // in blocks of 30000 cells, sequential mode meets it in the block that holds it, which was read
  // as the last cell of the block before was handed out: the run fails at that row, after the
  // rows before it, with the completed blocks of their classes written. Seek mode reads each row
  // by its place and fails at the row that holds the bad byte. The image holds cells beyond the
  // raster, where a fault can lie as well.
  struct Case {
    const char* name;
    int rows, columns;
    const char* wind;
    long fault;         // the first byte of the sector that cannot be read
    int failingRow;     // 0: at the opening of the streams; -1: no failure
  };
  for (const Case& c : std::initializer_list<Case>{
           {"sequential, in the first block: the opening fails", 40, 3000, "30", 59999, 0},
           {"sequential, the first byte of the second block", 40, 3000, "300", 60000, 10},
           {"sequential, within the third block", 40, 3000, "30", 150001, 20},
           {"sequential, the first byte of the fourth block", 40, 3000, "300", 180000, 30},
           {"sequential, the block after the raster's last cell", 40, 3000, "30", 240000, 40},
           {"sequential, beyond any block that is read", 40, 3000, "300", 300000, -1},
           {"sequential, rows across the blocks, the second block", 41, 2999, "30", 60000, 11},
           {"sequential, rows across the blocks, the last cell of the second block", 41, 2999, "300", 119998, 11},
           {"sequential, rows across the blocks, the third block", 41, 2999, "30", 120000, 21},
           {"seek, the bottom row", 40, 3000, "200", 239999, 1},
           {"seek, the fifth row from the bottom", 40, 3000, "120", 210000, 5},
           {"seek, the top row", 40, 3000, "200", 0, 40},
           {"seek, beyond the raster", 40, 3000, "120", 240000, -1},
       }) {
    SCOPED_TRACE(c.name);
    RasterFiles raster = hills(c.rows, c.columns);
    std::string classes = classesOf(raster, c.wind);
    TempFolder folder;
    folder.write("idrisi.env", Env);
    folder.write("dem.img", raster.image + std::string(60000, '\x01'));
    folder.write("dem.doc", raster.doc);
    RunResult result = runCommand("/usr/bin/env",
                                  {"LD_PRELOAD=" LEEMAP_READ_FAULT_LIBRARY, "ASAN_OPTIONS=verify_asan_link_order=0",
                                   "LEEMAP_READ_FAULT_FILE=dem.img", "LEEMAP_READ_FAULT_AT=" + std::to_string(c.fault),
                                   programPath().string()},
                                  folder.path(), answers({".", "dem", "out", c.wind, "6"}));
    bool rowsTopDown = std::string(c.wind) == "30" || std::string(c.wind) == "300";
    if (c.failingRow < 0) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(result.out, normalTranscript());
      EXPECT_TRUE(folder.read("out.img") == classes) << "the classes of a run without a fault";
      continue;
    }
    EXPECT_EQ(result.exitStatus, 100);
    EXPECT_EQ(result.out, UpToAngle);
    EXPECT_EQ(result.err, std::string("Runtime error 100 at ") + (c.failingRow == 0 ? "000C" : "000D") + ":0003.\n");
    std::string left = c.failingRow == 0 ? "" : leftBeforeRow(classes, c.columns, c.failingRow, rowsTopDown);
    std::string written = folder.read("out.img");
    EXPECT_EQ(written.size(), left.size());
    auto differs = std::mismatch(written.begin(), written.end(), left.begin(), left.end());
    EXPECT_TRUE(written == left) << "the image as the rows before the failing row left it; first difference at byte "
                                 << (differs.first - written.begin());
    EXPECT_FALSE(folder.exists("out.doc"));
  }
}

/// A run with no inflection on the raster of `cells` beside `files` fails where a distance no
/// longer squares within the range of the numbers, leaving `left` of its image.
void expectSquaresOutOfRange(const std::vector<FileBytes>& files, const std::vector<int16_t>& cells,
                             const char* wind, const std::string& left) {
  std::vector<FileBytes> withImage = files;
  withImage.push_back({"dem.img", cellBytes(cells)});
  E2eCase c{.name = std::string("wind ") + wind,
            .files = withImage,
            .answers = answers({".", "dem", "out", wind, "0"}),
            .out = UpToAngle,
            .err = reportOf(205),
            .status = 205,
            .written = {{"out.img", left}},
            .absent = {"out.doc"}};
  TempFolder folder;
  prepareFolder(folder, c);
  EXPECT_EQ(expectRunIn(folder, c).err, "Runtime error 205 at 000D:0012.\n") << c.name;
}

TEST(Faults, AnArithmeticFailureAtARowLeavesTheRowsBeforeIt) {
  // Cells 1e18 high, no inflection: every cell below the top row lies below its obstacle there and
  // stays protected, until the distance down to it no longer squares within the range of the
  // numbers, 14 rows down: the run fails at processing row 15, after 14 rows of 3000 cells.
  DocValues v;
  v.rows = "20";
  v.columns = "3000";
  v.maxX = "90000.0000000";
  v.maxY = "20000000000000000000";
  std::vector<int16_t> cells(20 * 3000, 0);
  std::vector<FileBytes> files = {{"idrisi.env", Env}, {"dem.doc", documentationFile(v)}};
  for (const char* wind : {"360", "180"}) {
    bool rowsTopDown = std::string(wind) == "360";
    // The top row of processing is the obstacle of every line.
    std::fill(cells.begin(), cells.end(), 0);
    std::fill_n(cells.begin() + (rowsTopDown ? 0 : 19 * 3000), 3000, 100);
    std::string classes(20 * 3000, '\x01');
    std::fill_n(classes.begin() + (rowsTopDown ? 0 : 19 * 3000), 3000, '\x02');
    expectSquaresOutOfRange(files, cells, wind, leftBeforeRow(classes, 3000, 15, rowsTopDown));
  }
}

TEST(Faults, AnArithmeticFailureAlongTheRowsLeavesTheRowsBeforeIt) {
  // Cells 1e18 wide and 1e17 high, wind along the rows, no inflection: rows 1 to 19 are level and
  // need no distance; in row 20 every cell lies below the first, until the distance to it no
  // longer squares within the range of the numbers, 14 columns along. The run fails at processing
  // row 20, a row that the sweep takes among others, after 19 rows of 3000 cells.
  DocValues v;
  v.rows = "40";
  v.columns = "3000";
  v.maxX = "3000000000000000000000";
  v.maxY = "4000000000000000000";
  std::vector<FileBytes> files = {{"idrisi.env", Env}, {"dem.doc", documentationFile(v)}};
  for (const char* wind : {"270", "90"}) {
    std::vector<int16_t> cells(40 * 3000, 0);
    cells[19 * 3000 + (std::string(wind) == "270" ? 0 : 2999)] = 100;
    std::string classes(40 * 3000, '\x02');
    expectSquaresOutOfRange(files, cells, wind, leftBeforeRow(classes, 3000, 20, true));
  }
}

TEST(Faults, AFullDiskWhileTheDocumentationIsWrittenLeavesTheImageComplete) {
  RasterFiles raster = hills(3, 4);
  std::string classes = classesOf(raster, "270");
  TempFolder folder;
  E2eCase c{.name = "the output documentation does not fit",
            .files = {{"idrisi.env", Env}, {"dem.img", raster.image}, {"dem.doc", raster.doc}},
            .answers = answers({".", "dem", "out", "270", "6"}),
            .out = UpToAngle,
            .err = reportOf(101),
            .status = 101,
            .written = {{"out.img", classes}},
            .limits = {.fileSizeBytes = 200}};
  for (const FileBytes& file : c.files) folder.write(file.name, file.bytes);
  expectRunIn(folder, c);
  EXPECT_EQ(folder.read("out.doc").size(), 200u) << "as much of the documentation as fitted";
}

TEST(Faults, TheOutputCannotBeCreated) {
  RasterFiles raster = hills(3, 4);
  std::vector<FileBytes> files = {{"idrisi.env", Env}, {"dem.img", raster.image}, {"dem.doc", raster.doc}};
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           {.name = "the folder of the output does not exist",
            .files = files,
            .answers = answers({".", "dem", "sub\\out", "30", "6"}),
            .out = UpToAngle,
            .err = reportOf(3),
            .status = 3},
           {.name = "the output path is a folder, rows top down",
            .files = files,
            .answers = answers({".", "dem", "dir", "30", "6"}),
            .out = UpToAngle,
            .err = reportOf(5),
            .status = 5},
           {.name = "the output path is a folder, rows bottom up",
            .files = files,
            .answers = answers({".", "dem", "dir", "200", "6"}),
            .out = UpToAngle,
            .err = reportOf(5),
            .status = 5},
       }) {
    TempFolder folder;
    for (const FileBytes& file : c.files) folder.write(file.name, file.bytes);
    std::filesystem::create_directory(folder.path() / "dir.img");
    expectRunIn(folder, c);
  }
}

TEST(Faults, AReadOnlyFolderRefusesTheOutput) {
  RasterFiles raster = hills(3, 4);
  E2eCase c{.name = "the output cannot be created where the input lies",
            .files = {{"idrisi.env", Env}, {"dem.img", raster.image}, {"dem.doc", raster.doc}},
            .answers = answers({".", "dem", "out", "30", "6"}),
            .out = UpToAngle,
            .err = reportOf(5),
            .status = 5,
            .absent = {"out.img", "out.doc"}};
  TempFolder folder;
  std::filesystem::path data = folder.path() / "data";
  std::filesystem::create_directory(data);
  bool mounted = geteuid() == 0 && mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m") == 0;
  struct Unmount {
    bool mounted;
    std::string path;
    ~Unmount() {
      if (mounted) umount(path.c_str());
    }
  } unmount{mounted, data.string()};
  if (geteuid() == 0 && !mounted) GTEST_SKIP() << "root cannot mount a file system here to make it read-only";
  for (FileBytes file : c.files) {
    file.name = "data/" + file.name;
    folder.write(file.name, file.bytes);
  }
  if (mounted) {
    // Root writes into any folder; a file system mounted read-only refuses it too.
    ASSERT_EQ(mount("tmpfs", data.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
  } else {
    std::filesystem::permissions(data, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  RunResult result = runProgram(data, c.answers);
  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_EQ(result.out, c.out);
  EXPECT_FALSE(std::filesystem::exists(data / "out.img"));
}

TEST(Faults, TooManyOpenFiles) {
  RasterFiles raster = hills(3, 4);
  struct Case {
    const char* name;
    int descriptorsLeft;
    std::string out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"no descriptor left for the environment file", 0, Banner + std::string(EnvPrompt)},
           {"one descriptor: the input image opens, the output image cannot", 1, UpToAngle},
       }) {
    TempFolder folder;
    folder.write("idrisi.env", Env);
    folder.write("dem.img", raster.image);
    folder.write("dem.doc", raster.doc);
    ProgramProcess process(folder.path());
    ASSERT_TRUE(process.waitForOutputEnding(EnvPrompt)) << c.name;
    // Every descriptor below the lowest free one is taken, so this many more can be opened.
    process.setLimit(RLIMIT_NOFILE, static_cast<rlim_t>(process.lowestFreeDescriptor() + c.descriptorsLeft));
    process.writeInput(answers({".", "dem", "out", "30", "6"}));
    RunResult result = process.finish();
    EXPECT_EQ(result.exitStatus, 4) << c.name;
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err.substr(0, 21), "Runtime error 004 at ") << c.name;
    EXPECT_FALSE(folder.exists("out.img")) << c.name;
  }
}

TEST(Faults, AnInputImageThatDisappearsBeforeTheStreamsOpen) {
  RasterFiles raster = hills(3, 4);
  TempFolder folder;
  folder.write("idrisi.env", Env);
  folder.write("dem.img", raster.image);
  folder.write("dem.doc", raster.doc);
  ProgramProcess process(folder.path());
  process.writeInput(answers({".", "dem", "out"}));
  ASSERT_TRUE(process.waitForOutputEnding(WindPrompt));
  std::filesystem::remove(folder.path() / "dem.img");
  process.writeInput(answers({"30", "6"}));
  RunResult result = process.finish();
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, UpToAngle);
  EXPECT_FALSE(folder.exists("out.img"));
}

TEST(Signals, TheBreakOffKeysEndTheRunWith255) {
  RasterFiles raster = hills(3, 4);
  for (int signal : {SIGINT, SIGHUP, SIGTERM}) {
    TempFolder folder;
    folder.write("idrisi.env", Env);
    folder.write("dem.img", raster.image);
    folder.write("dem.doc", raster.doc);
    ProgramProcess process(folder.path());
    process.writeInput(answers({".", "dem", "out"}));
    ASSERT_TRUE(process.waitForOutputEnding(WindPrompt));
    process.sendSignal(signal);
    RunResult result = process.finish();
    EXPECT_EQ(result.exitStatus, 255) << strsignal(signal);
    EXPECT_EQ(result.out, UpToWind);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(folder.exists("out.img"));
  }
}

TEST(Signals, AConsoleThatGoesAwayIsABreakOff) {
  TempFolder folder;
  folder.write("idrisi.env", Env);
  ProgramProcess process(folder.path());
  ASSERT_TRUE(process.waitForOutputEnding(EnvPrompt));
  process.closeOutput();
  // The next prompt finds no console to be shown on.
  process.writeInput(answers({"."}));
  RunResult result = process.finish();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.err, "");
}

TEST(Signals, SigtermInTheMiddleOfTheClassificationLeavesNoDocumentation) {
  RasterFiles raster = hills(3000, 3000);
  TempFolder folder;
  folder.write("idrisi.env", Env);
  folder.write("dem.img", raster.image);
  folder.write("dem.doc", raster.doc);
  ProgramProcess process(folder.path());
  // Rows bottom up: the output is first filled with zero bytes, then classified row by row.
  process.writeInput(answers({".", "dem", "out", "200", "6"}));
  std::filesystem::path output = folder.path() / "out.img";
  auto fullLength = [&] {
    std::error_code ignored;
    return std::filesystem::file_size(output, ignored) == 9000000u;
  };
  for (int wait = 0; wait < 20000 && !fullLength(); ++wait) usleep(100);
  process.sendSignal(SIGTERM);
  RunResult result = process.finish();
  if (result.exitStatus == 0) GTEST_SKIP() << "the run ended before the signal could reach it";
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.out, UpToAngle);
  EXPECT_FALSE(folder.exists("out.doc"));
  EXPECT_EQ(folder.read("dem.img"), raster.image);
}

TEST(Signals, ABreakOffLeavesWholeBlocksOrLeadingRows) {
  // Rows top down, the image holds a whole number of completed 30000-byte blocks of the classes;
  // rows bottom up, it has its full length and holds the classes of some leading processing rows
  // (the bottom rows of the map), zero bytes above them.
  RasterFiles raster = hills(3000, 3000);
  for (const char* wind : {"30", "200"}) {
    bool rowsTopDown = std::string(wind) == "30";
    std::string classes = classesOf(raster, wind);
    TempFolder folder;
    folder.write("idrisi.env", Env);
    folder.write("dem.img", raster.image);
    folder.write("dem.doc", raster.doc);
    ProgramProcess process(folder.path());
    process.writeInput(answers({".", "dem", "out", wind, "6"}));
    std::filesystem::path output = folder.path() / "out.img";
    auto classifying = [&] {
      std::error_code ignored;
      uintmax_t size = std::filesystem::file_size(output, ignored);
      return rowsTopDown ? size != static_cast<uintmax_t>(-1) && size > 0 : size == 9000000u;
    };
    for (int wait = 0; wait < 20000 && !classifying(); ++wait) usleep(100);
    process.sendSignal(SIGTERM);
    RunResult result = process.finish();
    if (result.exitStatus == 0) GTEST_SKIP() << "the run ended before the signal could reach it";
    EXPECT_EQ(result.exitStatus, 255) << wind;
    std::string left = folder.read("out.img");
    if (rowsTopDown) {
      EXPECT_EQ(left.size() % 30000, 0u) << left.size() << " bytes";
      EXPECT_TRUE(left == classes.substr(0, left.size())) << "the leading blocks of the classes";
    } else {
      ASSERT_EQ(left.size(), classes.size());
      size_t zeroRows = 0;
      while (zeroRows < 3000 && left.compare(zeroRows * 3000, 3000, std::string(3000, '\0')) == 0) ++zeroRows;
      EXPECT_TRUE(left.compare(zeroRows * 3000, std::string::npos, classes, zeroRows * 3000) == 0)
          << "the bottom " << 3000 - zeroRows << " rows hold their classes";
    }
  }
}

TEST(HostileDocumentation, EndsAsDocumentedOrRunsThrough) {
  std::string image = cellBytes({100, 95, 92, 80, 101, 90, 96, 50, 10, 10, 10, 10});
  auto doc = [](void (*change)(DocValues&)) {
    DocValues v;
    change(v);
    return documentationFile(v);
  };
  const std::string Refused = UpToInput;
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           {.name = "an extent beyond the largest number",
            .files = {{"idrisi.env", Env}, {"dem.img", image}, {"dem.doc", doc([](DocValues& v) {
                                                                  v.minX = "-1.7e38";
                                                                  v.maxX = "1.7e38";
                                                                })}},
            .answers = answers({".", "dem", "out", "30", "6"}),
            .out = UpToInput,
            .err = reportOf(205),
            .status = 205},
           {.name = "a cell as wide as the largest number",
            .files = {{"idrisi.env", Env}, {"dem.img", image}, {"dem.doc", doc([](DocValues& v) {
                                                                  v.columns = "1";
                                                                  v.maxX = "1.7e38";
                                                                })}},
            .answers = answers({".", "dem", "out", "30", "6"}),
            .out = normalTranscript(),
            .written = {{"out.img", ""}}},
           {.name = "cells of 1e-38: their squares vanish, so every lower cell is sheltered",
            .files = {{"idrisi.env", Env}, {"dem.img", image}, {"dem.doc", doc([](DocValues& v) {
                                                                  v.maxX = "4e-38";
                                                                  v.maxY = "3e-38";
                                                                })}},
            .answers = answers({".", "dem", "out", "270", "6"}),
            .out = normalTranscript(),
            .written = {{"out.img", ""}}},
           {.name = "rows at the 32-bit limit",
            .files = {{"idrisi.env", Env}, {"dem.img", image}, {"dem.doc", doc([](DocValues& v) {
                                                                  v.rows = "2147483647";
                                                                })}},
            .answers = answers({".", "dem", "out", "30", "6"}),
            .out = Refused + "Maximum number of rows or cols is   3000\n",
            .absent = {"out.img", "out.doc"}},
           {.name = "columns at the negative 32-bit limit",
            .files = {{"idrisi.env", Env}, {"dem.img", image}, {"dem.doc", doc([](DocValues& v) {
                                                                  v.columns = "-2147483648";
                                                                })}},
            .answers = answers({".", "dem", "out", "30", "6"}),
            .out = Refused + "Error : Negative cell sizes are not supported by this module\n",
            .absent = {"out.img", "out.doc"}},
           {.name = "a documentation file without any line end is one line",
            .files = {{"idrisi.env", Env}, {"dem.img", image},
                      {"dem.doc", "file title  : t data type   : integer file type   : binary"}},
            .answers = answers({".", "dem", "out", "30", "6"}),
            .out = Refused + "Error : The  data type is not supported by this module\n",
            .absent = {"out.img", "out.doc"}},
       }) {
    expectRun(c);
  }
}

TEST(HostileDocumentation, BinaryBytesAndLongLinesAreTextsLikeAnyOther) {
  DocValues v;
  v.title = std::string(100000, 't');
  v.refSystem = std::string("pl\0ne\xff\x1b", 7) + std::string(100000, 'r');
  v.flagDefn = std::string("\x01\0\x7f", 3);
  std::string refSystem = v.refSystem.substr(0, 66);
  TempFolder folder;
  folder.write("idrisi.env", Env);
  folder.write("dem.img", cellBytes(std::vector<int16_t>(12, 7)));
  folder.write("dem.doc", documentationFile(v));
  RunResult result = runProgram(folder.path(), answers({".", "dem", "out", "30", "6"}));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, normalTranscript());
  std::string written = folder.read("out.doc");
  EXPECT_NE(written.find("ref. system : " + refSystem + "\r\n"), std::string::npos);
  EXPECT_NE(written.find("flag def'n  : " + v.flagDefn + "\r\n"), std::string::npos);
  EXPECT_EQ(folder.read("out.img"), std::string(12, '\x02'));
}

}  // namespace
}  // namespace leemap::testing
