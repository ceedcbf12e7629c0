// The command line: `--help` and `--version` alone are answered without a run; any other command
// line leaves the run exactly as it is without arguments.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/e2e_case.h"
#include "support/idrisi_files.h"

namespace leemap::testing {
namespace {

// The answers of a full dialogue in the order of its questions: folder, input, output, wind
// direction and angle. They are piped in with `--help` and `--version` too, so that a dialogue
// started by mistake would have all it needs to finish and leave an output image behind.
const std::string Answers = answers({".", "dem", "out", "200", "6"});

/// A folder holding a small raster that a run classifies to "Done".
void writeRaster(const TempFolder& folder) {
  folder.write("idrisi.env", environmentFile());
  folder.write("dem.doc", documentationFile(DocValues{}));
  // Twelve cells for the 3 rows of 4 columns that the default DocValues describe; an image shorter
  // than its documentation says would be refused.
  folder.write("dem.img", cellBytes({10, 20, 30, 40, 50, 60, 5, 5, 5, 80, 90, 100}));
}

TEST(CommandLine, HelpAndVersionAloneAnswerWithoutARun) {
  struct Case {
    std::string argument;
    std::string outStart;  // the output, or its first line for the usage
    bool whole;
  };
  for (const Case& c : {Case{"--version", "leemap " LEEMAP_VERSION "\n", true},
                        Case{"--help", "Usage: leemap\n", false}}) {
    TempFolder folder;
    writeRaster(folder);
    RunResult result = runCommand(programPath(), {c.argument}, folder.path(), Answers);
    EXPECT_EQ(result.exitStatus, 0) << c.argument;
    EXPECT_EQ(result.err, "") << c.argument;
    if (c.whole) {
      EXPECT_EQ(result.out, c.outStart);
    } else {
      EXPECT_TRUE(result.out.starts_with(c.outStart)) << result.out;
      EXPECT_NE(result.out.find("man leemap"), std::string::npos) << "the usage tells where the manual is";
      EXPECT_EQ(result.out.find(Banner), std::string::npos) << "no banner, no dialogue";
    }
    // The answers piped in are left unread: nothing is classified.
    EXPECT_FALSE(folder.exists("out.img")) << c.argument;
    EXPECT_FALSE(folder.exists("out.doc")) << c.argument;
  }
}

TEST(CommandLine, AnyOtherCommandLineRunsTheDialogueUnchanged) {
  TempFolder plain;
  writeRaster(plain);
  RunResult expected = runCommand(programPath(), {}, plain.path(), Answers);
  // Asserted rather than expected: had the plain run gone wrong, the comparisons below would only
  // show that the runs fail alike.
  ASSERT_EQ(expected.out, normalTranscript());
  ASSERT_EQ(expected.exitStatus, 0);

  for (const std::vector<std::string>& arguments : std::initializer_list<std::vector<std::string>>{
           {"--help", "--version"},
           {"--version", "--version"},
           {"--help", "dem"},
           {"-h"},
           {"--HELP"},
           {"--version=1"},
           {"help"},
           {"-"},
           {""},
       }) {
    std::string shown;
    // The brackets keep an empty argument visible in a failure message, as " []".
    for (const std::string& argument : arguments) shown += " [" + argument + "]";
    TempFolder folder;
    writeRaster(folder);
    RunResult result = runCommand(programPath(), arguments, folder.path(), Answers);
    EXPECT_EQ(result.exitStatus, expected.exitStatus) << shown;
    EXPECT_EQ(visible(result.out), visible(expected.out)) << shown;
    EXPECT_EQ(result.err, expected.err) << shown;
    EXPECT_EQ(folder.read("out.img"), plain.read("out.img")) << shown;
    EXPECT_EQ(folder.read("out.doc"), plain.read("out.doc")) << shown;
  }
}

TEST(CommandLine, AnAnswerThatCannotBeWrittenIsAFailure) {
  for (const char* argument : {"--version", "--help"}) {
    // Writes to /dev/full fail for lack of space. Output held in a buffer fails only when it is
    // flushed, so the program has to check that too to end with 1. With `exec` the program takes
    // the place of the shell, and the status is its own.
    std::string command = "exec '" + programPath().string() + "' " + argument + " >/dev/full";
    int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit status; WEXITSTATUS has a meaning only once
    // WIFEXITED holds.
    ASSERT_TRUE(WIFEXITED(status)) << argument;
    EXPECT_EQ(WEXITSTATUS(status), 1) << argument;
  }
}

}  // namespace
}  // namespace leemap::testing
