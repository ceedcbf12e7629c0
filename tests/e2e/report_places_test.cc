// The place in the runtime error report: every step of the run that can fail, with the kind of
// operation that failed in it, exactly as the report shows it.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/e2e_case.h"
#include "support/idrisi_files.h"

namespace leemap::testing {
namespace {

const std::string Env = environmentFile();

// Starts from the default DocValues and lets change overwrite single fields, so a case differs
// from the usual documentation file just in what it names. As change is a plain function pointer,
// the lambda handed in must capture nothing.
std::string docWith(void (*change)(DocValues&)) {
  DocValues values;
  change(values);
  return documentationFile(values);
}

// One failing run. Fields that a case leaves out keep their defaults, so a case without files
// starts in an empty folder. The designated initializers below must keep to the order of the
// fields here.
struct PlaceCase {
  std::string name;
  std::vector<FileBytes> files;
  std::vector<std::string> folders;  // made after the files
  std::vector<std::string> answers;
  std::string report;  // the whole standard error
  RunLimits limits;
  bool consoleToFile = false;  // the console output goes to a file, under the limits, not to a pipe
};

// Runs the program in the folder with the answers of the case as its input. A file size limit does
// not act on a pipe, so a case in which console output has to fail goes through a shell that
// redirects it, while standard error can still be compared.
RunResult runCase(const TempFolder& folder, const PlaceCase& c) {
  if (!c.consoleToFile) return runProgram(folder.path(), answers(c.answers), c.limits);
  // The argument after the script becomes $0, and the quotes keep a program path with blanks
  // whole. exec replaces the shell with the program, so the exit status is the program's own.
  ProgramProcess process(folder.path(), c.limits, "/bin/sh", {"-c", "exec \"$0\" >console.txt", programPath()});
  process.writeInput(answers(c.answers));
  process.closeInput();
  return process.finish();
}

TEST(ReportPlaces, EachFailureNamesItsStepAndItsOperation) {
  const RasterFiles dem = hills(3, 4);
  const RasterFiles wide = hills(20, 3000);
  // odd.img has the image bytes of dem but no documentation file yet. A case adds its own odd.doc,
  // and the failure then comes from the changed values, not from a missing image.
  const std::vector<FileBytes> inputs = {
      {"idrisi.env", Env}, {"dem.img", dem.image}, {"dem.doc", dem.doc}, {"odd.img", dem.image}};
  auto withInputs = [&](std::vector<FileBytes> more) {
    more.insert(more.begin(), inputs.begin(), inputs.end());
    return more;
  };
  const std::vector<std::string> run = {".", "dem", "out", "30", "6"};
  // Direction 200 has the rows written bottom up, which needs a zero fill of the output first.
  // With the same limit of 5 bytes, run fails at 000E:0004 when the images close, but bottomUp
  // already at 000C:0004 in the fill.
  const std::vector<std::string> bottomUp = {".", "dem", "out", "200", "6"};
  // What the console shows of a normal run up to "Done".
  const size_t upToDone = normalTranscript().size() - std::string("Done\n").size();

  // The cases follow the run, so the part before the colon climbs from 0003 to 000F. The part
  // after it recurs where the same kind of operation fails, as 0007 does for unreadable numbers in
  // steps 0007 and 000B. A size limit counts for each file by itself: 100 bytes hold the small
  // image but not its documentation.
  for (const PlaceCase& c : std::initializer_list<PlaceCase>{
           {.name = "the banner cannot be stored",
            .files = inputs,
            .answers = run,
            .report = "Runtime error 101 at 0003:0009.\n",
            .limits = {.fileSizeBytes = 100},
            .consoleToFile = true},
           {.name = "no environment file", .answers = run, .report = "Runtime error 002 at 0005:0001.\n"},
           {.name = "no folder of the environment file",
            .answers = {"gis", "dem", "out", "30", "6"},
            .report = "Runtime error 003 at 0005:0001.\n"},
           {.name = "no documentation file",
            .files = {{"idrisi.env", Env}},
            .answers = run,
            .report = "Runtime error 002 at 0007:0001.\n"},
           {.name = "a number line without a number",
            .files = withInputs({{"odd.doc", docWith([](DocValues& v) { v.minX = "abc"; })}}),
            .answers = {".", "odd", "out", "30", "6"},
            .report = "Runtime error 106 at 0007:0007.\n"},
           {.name = "0 columns",
            .files = withInputs({{"odd.doc", docWith([](DocValues& v) { v.columns = "+0"; })}}),
            .answers = {".", "odd", "out", "30", "6"},
            .report = "Runtime error 200 at 0007:0013.\n"},
           {.name = "an extent beyond the largest number",
            .files = withInputs({{"odd.doc", docWith([](DocValues& v) {
                                    // Each bound can be read by itself, but maxX - minX would be
                                    // 3.4e38, beyond the largest number, so the failure belongs to
                                    // the extent and not to the reading.
                                    v.minX = "-1.7e38";
                                    v.maxX = "1.7e38";
                                  })}}),
            .answers = {".", "odd", "out", "30", "6"},
            .report = "Runtime error 205 at 0007:0011.\n"},
           {.name = "a wind that is not a number",
            .files = inputs,
            .answers = {".", "dem", "out", "SW", "6"},
            .report = "Runtime error 106 at 000B:0007.\n"},
           {.name = "an angle that is not a number",
            .files = inputs,
            .answers = {".", "dem", "out", "30", "six"},
            .report = "Runtime error 106 at 000B:0007.\n"},
           {.name = "no input image",
            .files = {{"idrisi.env", Env}, {"dem.doc", dem.doc}},
            .answers = run,
            .report = "Runtime error 002 at 000C:0001.\n"},
           {.name = "no folder of the output",
            .files = inputs,
            .answers = {".", "dem", "sub\\out", "30", "6"},
            .report = "Runtime error 003 at 000C:0002.\n"},
           {.name = "a folder in place of the output image, rows bottom up",
            .files = inputs,
            .folders = {"out.img"},
            .answers = bottomUp,
            .report = "Runtime error 005 at 000C:0002.\n"},
           {.name = "the zero fill does not fit",
            .files = inputs,
            .answers = bottomUp,
            .report = "Runtime error 101 at 000C:0004.\n",
            .limits = {.fileSizeBytes = 5}},
           {.name = "a whole block of classes does not fit",
            .files = {{"idrisi.env", Env}, {"dem.img", wide.image}, {"dem.doc", wide.doc}},
            .answers = run,
            .report = "Runtime error 101 at 000D:0004.\n",
            .limits = {.fileSizeBytes = 30000}},
           {.name = "no cell height",
            .files = withInputs({{"odd.doc", docWith([](DocValues& v) { v.maxY = v.minY; })}}),
            .answers = {".", "odd", "out", "30", "6"},
            .report = "Runtime error 200 at 000D:0013.\n"},
           {.name = "a lat/long mid-latitude beyond the range of the radians",
            .files = withInputs({{"odd.doc", docWith([](DocValues& v) {
                                    v.refSystem = "lat/long";
                                    v.refUnits = "deg";
                                    // Equal bounds give an extent of 0 and a mid-latitude of 1e38,
                                    // which overflows when multiplied by Pi. The cell height is 0
                                    // as well, so the case also pins that the radians come before
                                    // a division by the height, which would report 200.
                                    v.minY = "1e38";
                                    v.maxY = "1e38";
                                  })}}),
            .answers = {".", "odd", "out", "30", "6"},
            .report = "Runtime error 205 at 000D:0012.\n"},
           {.name = "a drop beyond the largest number",
            .files = withInputs({{"tall.img", cellBytes({10, 5})}, {"tall.doc", docWith([](DocValues& v) {
                                                                        v.columns = "1";
                                                                        v.rows = "2";
                                                                        v.maxX = "1.0000000";
                                                                        // Two rows make a cell about 8.5e37 high, and the
                                                                        // square of that, needed for the distance between
                                                                        // the rows, overflows.
                                                                        v.maxY = "1.7e38";
                                                                      })}}),
            .answers = {".", "tall", "out", "360", "6"},
            .report = "Runtime error 205 at 000D:0012.\n"},
           {.name = "the last classes do not fit when the images close",
            .files = inputs,
            .answers = run,
            .report = "Runtime error 101 at 000E:0004.\n",
            .limits = {.fileSizeBytes = 5}},
           {.name = "a folder in place of the output documentation file",
            .files = inputs,
            .folders = {"out.doc"},
            .answers = run,
            .report = "Runtime error 005 at 000F:0002.\n"},
           {.name = "the output documentation does not fit",
            .files = inputs,
            .answers = run,
            .report = "Runtime error 101 at 000F:0006.\n",
            .limits = {.fileSizeBytes = 100}},
           {.name = "\"Done\" cannot be stored",
            .files = inputs,
            .answers = run,
            .report = "Runtime error 101 at 000F:0009.\n",
            .limits = {.fileSizeBytes = upToDone},
            .consoleToFile = true},
       }) {
    TempFolder folder;
    for (const FileBytes& file : c.files) folder.write(file.name, file.bytes);
    for (const std::string& name : c.folders) std::filesystem::create_directory(folder.path() / name);
    RunResult result = runCase(folder, c);
    EXPECT_EQ(result.err, c.report) << c.name;
    // The exit status is the error number. "Runtime error " takes 14 characters, so the next three
    // are its digits: "002" is read in base ten as 2. A report in another form would break this
    // line.
    EXPECT_EQ(result.exitStatus, std::stoi(c.report.substr(14, 3))) << c.name;
  }
}

}  // namespace
}  // namespace leemap::testing
