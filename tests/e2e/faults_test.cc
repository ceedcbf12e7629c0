// Runs that meet a fault of the machine or of their files, and the break-off keys: each ends with
// its code and leaves exactly what it had written, never touching the files it was given.

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
