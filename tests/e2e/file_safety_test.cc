// Runs that must lose nothing and wait for nothing: a run that fails after a good one to the same
// output, an input image too short for its raster, outputs that are the environment file, inputs
// that are pipes or devices, outputs that are devices, and two runs writing one output at once.
// Every file that stands in the folder before a run is checked after it.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "support/e2e_case.h"
#include "support/idrisi_files.h"

namespace leemap::testing {
namespace {

using Entry = FolderEntry;

const std::string Env = environmentFile();
const std::string UpToEnv = Banner + std::string(EnvPrompt);
const std::string UpToInput = UpToEnv + std::string(InputPrompt);
const std::string UpToOutput = UpToInput + std::string(OutputPrompt);
const std::string UpToAngle = UpToOutput + std::string(WindPrompt) + std::string(AnglePrompt);
const std::string Overwrite = UpToOutput + "Error : The output file would overwrite the input file\n";

/// The report with its place, as the README's place table gives it.
std::string reportAt(int code, const std::string& place) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03d at %s.\n", code, place.c_str());
  return text;
}

/// A failing run and what must stand afterwards, after a good run to the same output when
/// `earlier` gives its answers.
struct Row {
  E2eCase run;
  std::string earlier;
  std::string place;  // the exact place of the report, where the row has one
};

void expectRow(const Row& row) {
  TempFolder folder;
  prepareFolder(folder, row.run);
  if (!row.earlier.empty()) {
    RunResult good = runProgram(folder.path(), row.earlier);
    ASSERT_EQ(good.exitStatus, 0) << row.run.name << ": the earlier run\n" << good.err;
    ASSERT_TRUE(folder.exists("out.doc")) << row.run.name;
  }
  RunResult result = expectRunIn(folder, row.run);
  if (!row.place.empty()) {
    EXPECT_EQ(result.err, reportAt(row.run.status, row.place)) << row.run.name;
  }
}

TEST(FileSafety, EachFailingRunLeavesWhatMustStand) {
  RasterFiles dem = hills(3, 4);
  DocValues flat;  // no cell height
  flat.maxY = flat.minY;
  const std::vector<FileBytes> files = {{"idrisi.env", Env},
                                        {"dem.img", dem.image},
                                        {"dem.doc", dem.doc},
                                        {"flat.img", dem.image},
                                        {"flat.doc", documentationFile(flat)},
                                        {"short.img", dem.image.substr(0, dem.image.size() - 1)},
                                        {"short.doc", dem.doc}};
  auto withFiles = [&](E2eCase c) {
    c.files.insert(c.files.begin(), files.begin(), files.end());
    return c;
  };
  const RunLimits NoWaiting{.time = std::chrono::seconds(20)};

  std::vector<Row> rows = {
      // A run that fails after the output image is created leaves it without a documentation
      // file, never beside the documentation of an earlier run.
      {withFiles({.name = "no cell height, rows bottom up, after a good run",
                  .answers = answers({".", "flat", "out", "200", "6"}),
                  .out = UpToAngle,
                  .err = reportOf(200),
                  .status = 200,
                  .written = {{"out.img", std::string(12, '\0')}},
                  .absent = {"out.doc"}}),
       answers({".", "dem", "out", "200", "6"})},
      {withFiles({.name = "no cell height, rows top down, after a good run",
                  .answers = answers({".", "flat", "out", "10", "6"}),
                  .out = UpToAngle,
                  .err = reportOf(200),
                  .status = 200,
                  .written = {{"out.img", ""}},
                  .absent = {"out.doc"}}),
       answers({".", "dem", "out", "10", "6"})},
      {withFiles({.name = "a full disk in the zero fill, after a good run",
                  .answers = answers({".", "dem", "out", "200", "6"}),
                  .out = UpToAngle,
                  .err = reportOf(101),
                  .status = 101,
                  .written = {{"out.img", std::string(5, '\0')}},
                  .absent = {"out.doc"},
                  .limits = {.fileSizeBytes = 5}}),
       answers({".", "dem", "out", "200", "6"})},
      {withFiles({.name = "a documentation file that is a link stays as it is",
                  .files = {{"mine.doc", "my own notes"}},
                  .answers = answers({".", "flat", "out", "200", "6"}),
                  .out = UpToAngle,
                  .err = reportOf(200),
                  .status = 200,
                  .written = {{"out.img", std::string(12, '\0')}},
                  .entries = {{Entry::SymbolicLink, "out.doc", "mine.doc"}}})},

      // An input image too short for its raster is found before the output is touched: the
      // earlier pair stays as it was.
      {withFiles({.name = "a short image, rows bottom up, after a good run",
                  .answers = answers({".", "short", "out", "200", "6"}),
                  .out = UpToAngle,
                  .err = reportOf(100),
                  .status = 100}),
       answers({".", "dem", "out", "200", "6"}), "000C:0001"},
      {withFiles({.name = "a short image, rows top down, after a good run",
                  .answers = answers({".", "short", "out", "30", "6"}),
                  .out = UpToAngle,
                  .err = reportOf(100),
                  .status = 100}),
       answers({".", "dem", "out", "30", "6"}), "000C:0001"},
      {withFiles({.name = "a short image and no earlier output: none is created",
                  .answers = answers({".", "short", "out", "30", "6"}),
                  .out = UpToAngle,
                  .err = reportOf(100),
                  .status = 100,
                  .absent = {"out.img", "out.doc"}})},

      // The environment file is an input like the raster's files.
      {withFiles({.name = "the environment file hard-linked as the output image",
                  .answers = answers({".", "dem", "out", "200", "6"}),
                  .out = Overwrite,
                  .entries = {{Entry::HardLink, "out.img", "idrisi.env"}}})},
      {withFiles({.name = "an output documentation file that is a symbolic link to the environment file",
                  .answers = answers({".", "dem", "out", "30", "6"}),
                  .out = Overwrite,
                  .entries = {{Entry::SymbolicLink, "out.doc", "idrisi.env"}}})},
      {withFiles({.name = "the environment file of another folder hard-linked as the output image",
                  .files = {{"gis/idrisi.env", Env}},
                  .answers = answers({"gis", "dem", "out", "30", "6"}),
                  .out = Overwrite,
                  .entries = {{Entry::HardLink, "out.img", "gis/idrisi.env"}}})},

      // An input that is a link to a regular file is read like the file.
      {{.name = "inputs that are links to regular files are read",
        .files = {{"gis/idrisi.env", Env}, {"data/dem.img", dem.image}, {"data/dem.doc", dem.doc}},
        .answers = answers({".", "dem", "out", "30", "6"}),
        .out = normalTranscript(),
        .limits = NoWaiting,
        .entries = {{Entry::SymbolicLink, "idrisi.env", "gis/idrisi.env"},
                    {Entry::SymbolicLink, "dem.img", "data/dem.img"},
                    {Entry::SymbolicLink, "dem.doc", "data/dem.doc"}}}},

      // Outputs that are devices are written through as ever.
      {withFiles({.name = "both outputs links to /dev/null, rows top down",
                  .answers = answers({".", "dem", "out", "30", "6"}),
                  .out = normalTranscript(),
                  .entries = {{Entry::SymbolicLink, "out.img", "/dev/null"},
                              {Entry::SymbolicLink, "out.doc", "/dev/null"}}})},
      {withFiles({.name = "both outputs links to /dev/null, rows bottom up",
                  .answers = answers({".", "dem", "out", "200", "6"}),
                  .out = normalTranscript(),
                  .entries = {{Entry::SymbolicLink, "out.img", "/dev/null"},
                              {Entry::SymbolicLink, "out.doc", "/dev/null"}}})},
      {withFiles({.name = "the output image a link to /dev/full: the zero fill finds the disk full",
                  .answers = answers({".", "dem", "out", "200", "6"}),
                  .out = UpToAngle,
                  .err = reportOf(101),
                  .status = 101,
                  .entries = {{Entry::SymbolicLink, "out.img", "/dev/full"}}}),
       "", "000C:0004"},
  };
  // An input that is not a regular file is refused where it is opened, without waiting.
  struct Input {
    const char* what;
    const char* name;  // of the entry made for it
    std::string out;
    const char* place;
  };
  struct Kind {
    const char* what;
    Entry::Kind kind;
    const char* target;
  };
  for (const Input& input : std::initializer_list<Input>{
           {"the environment file", "idrisi.env", UpToEnv, "0005:0001"},
           {"the documentation file", "odd.doc", UpToInput, "0007:0001"},
           {"the input image", "odd.img", UpToAngle, "000C:0001"},
       }) {
    for (const Kind& kind : {Kind{"a named pipe", Entry::NamedPipe, ""},
                             Kind{"a link to /dev/zero", Entry::SymbolicLink, "/dev/zero"},
                             Kind{"a link to /dev/urandom", Entry::SymbolicLink, "/dev/urandom"}}) {
      E2eCase c = withFiles({.name = std::string(input.what) + " " + kind.what,
                             .files = {{"odd.doc", dem.doc}},
                             .answers = answers({".", "odd", "out", "200", "6"}),
                             .out = input.out,
                             .err = reportOf(5),
                             .status = 5,
                             .absent = {"out.img", "out.doc"},
                             .limits = NoWaiting,
                             .entries = {{kind.kind, input.name, kind.target}}});
      // The entry takes the place of the file of its name.
      std::erase_if(c.files, [&](const FileBytes& file) { return file.name == input.name; });
      rows.push_back({c, "", input.place});
    }
  }
  for (const Row& row : rows) expectRow(row);
}

TEST(FileSafety, AnImageAndADocumentationFileOfOneExtensionAreOneFile) {
  // The documentation, written last, takes the place of the classes, as it always has.
  RasterFiles dem = hills(3, 4);
  for (const char* wind : {"30", "200"}) {
    TempFolder folder;
    folder.write("idrisi.env", environmentFile("no", "none", ".x", ".x"));
    folder.write("dem.x", dem.doc);
    folder.write("out.x", "earlier");
    RunResult result = runProgram(folder.path(), answers({".", "dem", "out", wind, "6"}));
    EXPECT_EQ(result.exitStatus, 0) << wind << "\n" << result.err;
    EXPECT_EQ(result.out, normalTranscript());
    EXPECT_TRUE(folder.read("out.x").starts_with("file title  : Wind direction ")) << wind;
  }
}

/// A run of the 3000 x 3000 hills to `out`, after a good run has left `out.img` and `out.doc`.
struct LargeRun {
  RasterFiles dem = hills(3000, 3000);
  TempFolder folder;
  std::string goodImage, goodDoc;

  explicit LargeRun(const char* wind) {
    folder.write("idrisi.env", Env);
    folder.write("dem.img", dem.image);
    folder.write("dem.doc", dem.doc);
    RunResult good = runProgram(folder.path(), answers({".", "dem", "out", wind, "6"}));
    EXPECT_EQ(good.exitStatus, 0);
    goodImage = folder.read("out.img");
    goodDoc = folder.read("out.doc");
  }

  /// Waits until the running program has taken the output: its earlier documentation is gone.
  bool waitUntilTaken() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (folder.exists("out.doc")) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      usleep(100);
    }
    return true;
  }
};

TEST(FileSafety, SigtermInTheMiddleOfASecondRunLeavesNoDocumentation) {
  LargeRun run("200");
  std::map<std::string, std::string> inputs = folderContents(run.folder);
  ProgramProcess process(run.folder.path());
  process.writeInput(answers({".", "dem", "out", "200", "6"}));
  ASSERT_TRUE(run.waitUntilTaken());
  process.sendSignal(SIGTERM);
  RunResult result = process.finish();
  if (result.exitStatus == 0) GTEST_SKIP() << "the run ended before the signal could reach it";
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.out, UpToAngle);
  EXPECT_FALSE(run.folder.exists("out.doc"));
  std::map<std::string, std::string> after = folderContents(run.folder);
  for (const char* input : {"idrisi.env", "dem.img", "dem.doc"}) EXPECT_EQ(after[input], inputs[input]) << input;
}

TEST(FileSafety, OfTwoRunsToOneOutputTheSecondChangesNothing) {
  LargeRun run("200");
  ProgramProcess first(run.folder.path());
  first.writeInput(answers({".", "dem", "out", "200", "6"}));
  ASSERT_TRUE(run.waitUntilTaken());
  // Held still while it holds the output, the first run lets the second meet it at any point.
  first.sendSignal(SIGSTOP);
  std::map<std::string, std::string> before = folderContents(run.folder);
  RunResult second = runProgram(run.folder.path(), answers({".", "dem", "out", "30", "6"}));
  EXPECT_EQ(second.exitStatus, 5);
  EXPECT_EQ(second.out, UpToAngle);
  EXPECT_EQ(second.err, reportAt(5, "000C:0002"));
  EXPECT_EQ(folderContents(run.folder), before) << "the second run changed the folder";
  first.sendSignal(SIGCONT);
  RunResult result = first.finish();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, normalTranscript());
  EXPECT_TRUE(run.folder.read("out.img") == run.goodImage) << "the first run's classes";
  EXPECT_EQ(run.folder.read("out.doc"), run.goodDoc);
}

TEST(FileSafety, ADeviceAsOutputIsWrittenThroughUnlocked) {
  // Another program holds a lock on the device; the run neither waits for it nor is refused.
  int device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(device, 0);
  ASSERT_EQ(flock(device, LOCK_EX | LOCK_NB), 0);
  RasterFiles dem = hills(3, 4);
  for (const char* wind : {"30", "200"}) {
    expectRun({.name = std::string("a link to /dev/null, wind ") + wind,
               .files = {{"idrisi.env", Env}, {"dem.img", dem.image}, {"dem.doc", dem.doc}},
               .answers = answers({".", "dem", "out", wind, "6"}),
               .out = normalTranscript(),
               .limits = {.time = std::chrono::seconds(20)},
               .entries = {{Entry::SymbolicLink, "out.img", "/dev/null"}}});
  }
  close(device);
}

}  // namespace
}  // namespace leemap::testing
