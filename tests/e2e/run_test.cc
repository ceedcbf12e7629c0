// The run from the banner to its ends, as its users see it.

#include <gtest/gtest.h>

#include "support/e2e_case.h"
#include "support/idrisi_files.h"

namespace leemap::testing {
namespace {

const std::string Env = environmentFile();
// The console text once the environment file has been found, since the second question follows
// only then. Cases that give no second answer break off there with status 255.
const std::string UpToInput = Banner + std::string(EnvPrompt) + std::string(InputPrompt);

TEST(Run, TheBannerAndTheQuestionsUpToEachEnd) {
  // How an answer becomes a path shows in the file it must find: "c:gis\data\" has to open
  // gis/data/idrisi.env, and 70 letters f have to open the folder of 64. Spare answers prove that
  // a report comes at once, as the next prompt is absent from the output. After Ctrl+Z the "."
  // must stay unread, for as an answer it would report 2. The case of the empty answer relies on
  // the machine having no idrisi.env at its root.
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           {.name = "end of input at the first prompt is a break-off",
            .answers = "",
            .out = Banner + std::string(EnvPrompt),
            .status = 255},
           {.name = "Ctrl+Z at the first prompt ends the console's text",
            .answers = "\x1a.\n",
            .out = Banner + std::string(EnvPrompt),
            .status = 255},
           {.name = "a missing environment file is reported right after the first answer",
            .answers = answers({".", "dem"}),
            .out = Banner + std::string(EnvPrompt),
            .err = reportOf(2),
            .status = 2},
           {.name = "a missing folder of the environment file",
            .answers = answers({"nowhere", "dem"}),
            .out = Banner + std::string(EnvPrompt),
            .err = reportOf(3),
            .status = 3},
           {.name = "an empty answer looks for the environment file at the root",
            .answers = answers({""}),
            .out = Banner + std::string(EnvPrompt),
            .err = reportOf(2),
            .status = 2},
           {.name = "a last answer without a line end counts, the next question breaks off",
            .files = {{"abc/idrisi.env", Env}},
            .answers = "abc",
            .out = UpToInput,
            .status = 255},
           {.name = "the drive prefix goes and backslashes become slashes",
            .files = {{"gis/data/idrisi.env", Env}},
            .answers = answers({"c:gis\\data\\"}),
            .out = UpToInput,
            .status = 255},
           {.name = "a trailing backslash is not doubled",
            .files = {{"gis/idrisi.env", Env}},
            .answers = answers({"gis\\"}),
            .out = UpToInput,
            .status = 255},
           {.name = "the answer is cut to 64 characters before the backslash is added",
            .files = {{std::string(64, 'f') + "/idrisi.env", Env}},
            .answers = answers({std::string(70, 'f')}),
            .out = UpToInput,
            .status = 255},
           {.name = "an answer ending in CR LF",
            .files = {{"gis/idrisi.env", Env}},
            .answers = "gis\r\n",
            .out = UpToInput,
            .status = 255},
           {.name = "blanks of the answer are part of the path",
            .files = {{"gis/idrisi.env", Env}},
            .answers = answers({" gis"}),
            .out = Banner + std::string(EnvPrompt),
            .err = reportOf(3),
            .status = 3},
           {.name = "a missing input documentation file is reported right after the input name",
            .files = {{"idrisi.env", Env}},
            .answers = answers({".", "dem", "out"}),
            .out = UpToInput,
            .err = reportOf(2),
            .status = 2},
       }) {
    expectRun(c);
  }
}

// The length 4 is needed because a string made from the literal alone would stop at the NUL and
// hold just "ab". The expected error is 2, a missing file, although an ordinary missing folder
// such as "nowhere" gives 3.
TEST(Run, EveryAnswerIsReadAsItWasTyped) {
  // The environment folder answer may be any bytes of a line; a NUL cannot be part of a path.
  expectRun({.name = "a NUL in the environment folder names no file",
             .answers = std::string("ab\0c", 4) + "\n",
             .out = Banner + std::string(EnvPrompt),
             .err = reportOf(2),
             .status = 2});
}

}  // namespace
}  // namespace leemap::testing
