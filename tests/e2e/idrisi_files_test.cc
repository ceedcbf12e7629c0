// The Idrisi files of a run as its users meet them: the environment file that places the rasters,
// the documentation file that is read and refused, the checks before the output is named, the
// guard of the input files and the output documentation file.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/e2e_case.h"
#include "support/idrisi_files.h"

namespace leemap::testing {
namespace {

// Places the rasters in the current folder under .img and .doc, so with the answer "." the name
// dem means dem.img and dem.doc in the run's own folder. The strings below are built from one
// another while the program starts, in the order they stand here, so a string must stay below
// those it uses.
const std::string Env = environmentFile();
// How far the dialogue got is how these tests tell which check ended a run: the expected console
// text is one of these prefixes, followed by the message if there is one. This one ends with the
// question for the input name, so whatever stops here was found while the documentation file was
// opened, read or checked.
const std::string UpToInput = Banner + std::string(EnvPrompt) + std::string(InputPrompt);
const std::string UpToOutput = UpToInput + std::string(OutputPrompt);
// Holds the angle question as well as the wind question: the run has asked for everything and
// fails while it classifies or writes its output.
const std::string UpToWind = UpToOutput + std::string(WindPrompt) + std::string(AnglePrompt);
// Environment folder, input name, output name, wind and angle. A run that is refused early leaves
// the later answers unread, so the same text serves runs that stop at different points.
const std::string FullAnswers = answers({".", "dem", "out", "270", "5"});

/// A documentation file that the run finds and refuses at once, so that the console shows which
/// path it was read from.
const std::string Probe = [] {
  // Only an integer raster passes the data type check, and that check comes before the image is
  // needed. A case can therefore leave out dem.img and still prove that the right documentation
  // file was opened.
  DocValues v;
  v.dataType = "located";
  return documentationFile(v);
}();
// The word "located" in the message comes from the file itself. A run that looked at a wrong path
// would report a missing file, or name some other data type if it found a decoy there.
const std::string ProbeFound = UpToInput + "Error : The located data type is not supported by this module\n";

// Takes a plain function pointer, so the lambdas given to it must capture nothing. Each call
// starts from fresh default values, so the change made for one case cannot reach another, and a
// field the lambda leaves alone keeps its sound default.
DocValues withValues(void (*change)(DocValues&)) {
  DocValues v;
  change(v);
  return v;
}

/// A flat raster of 3 rows and 4 columns: every cell is exposed.
const std::string FlatImage = cellBytes(std::vector<int16_t>(12, 100));
// One byte per cell, 3 x 4 = 12 bytes, each holding 2, the category that the output legend calls
// Exposed. The length must follow the rows and columns of the default documentation values if
// those change.
const std::string AllExposed(12, '\x02');

/// The output documentation of the default test raster for a wind of 270 and an angle of 5.
const std::string DefaultOutputDoc = crlf(
    "file title  : Wind direction 270.0   Inflection  5.0\n"
    "data type   : byte\n"
    "file type   : binary\n"
    "columns     : 4\n"
    "rows        : 3\n"
    "ref. system : plane\n"
    "ref. units  : m\n"
    "unit dist.  : 1.0000000\n"
    "min. X      : 0.0000000\n"
    "max. X      : 120.0000000\n"
    "min. Y      : 0.0000000\n"
    "max. Y      : 90.0000000\n"
    "pos'n error : unknown\n"
    "resolution  : 30.0000000\n"
    "min. value  : 0\n"
    "max. value  : 2\n"
    "value units : m\n"
    "value error : unknown\n"
    "flag value  : none\n"
    "flag def'n  : none\n"
    "legend cats : 3\n"
    "category  0 : \n"
    "category  1 : Protected\n"
    "category  2 : Exposed\n");

// A path is drive, folder, name and extension joined as they stand, then turned into a host path
// with slashes for backslashes and one drive prefix dropped. In the first case "c:", "d:gis\",
// "dem" and ".doc" give "c:d:gis\dem.doc", which becomes d:gis/dem.doc. Probe stands at the one
// path expected, and where a wrong reading would lead to dem.doc, that file holds environment
// text, which does not produce the message about located.
TEST(IdrisiFiles, TheEnvironmentFilePlacesTheRasters) {
  std::string head = "GIS environment\r\n---\r\n";
  // Cuts work on the text before it is joined: 40 letters f followed by "\x\" lose the separator
  // too, so the name follows the last f directly, and ".docx" becomes ".doc". A line ends at a
  // carriage return, so a file of line feeds alone is one long first line and leaves the fields
  // empty. The last two cases keep two failures apart: report 2 when the folder exists but the
  // file does not, report 3 when the folder itself is missing.
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           {.name = "a drive stays in front of the folder, and this host drops only one prefix",
            .files = {{"idrisi.env", environmentFile("c:", "d:gis\\")}, {"d:gis/dem.doc", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "no is no drive",
            .files = {{"idrisi.env", environmentFile("no", "d:gis\\")}, {"gis/dem.doc", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "a letter alone is no drive",
            .files = {{"idrisi.env", environmentFile("c", "gis\\")}, {"gis/dem.doc", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "a blank in column 41 leaves no drive",
            .files = {{"idrisi.env", environmentFile(" c:", "gis\\")}, {"gis/dem.doc", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "the folder none is the current folder",
            .files = {{"idrisi.env", environmentFile("no", "none")}, {"dem.doc", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "NONE in capitals is a folder text",
            .files = {{"idrisi.env", environmentFile("no", "NONE")}, {"NONEdem.doc", Probe}, {"dem.doc", Env}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "none followed by a blank is a folder text",
            .files = {{"idrisi.env", environmentFile("no", "none ")}, {"none dem.doc", Probe}, {"dem.doc", Env}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "a folder without a trailing backslash is joined straight to the name",
            .files = {{"idrisi.env", environmentFile("no", "data")}, {"datadem.doc", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "the folder is cut to 40 characters",
            .files = {{"idrisi.env", environmentFile("no", std::string(40, 'f') + "\\x\\")},
                      {std::string(40, 'f') + "dem.doc", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "the extension is cut to 4 characters",
            .files = {{"idrisi.env", environmentFile("no", "none", ".imgx", ".docx")}, {"dem.doc", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "trailing blanks of the folder and the extension are carried into the path",
            .files = {{"idrisi.env", environmentFile("no", "gis\\ ", ".img", ".d  ")}, {"gis/ dem.d  ", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "the labels are never examined",
            .files = {{"idrisi.env", head + environmentLine(std::string(40, ':'), "no") +
                                         environmentLine("none", "gis\\") + environmentLine("c:", ".img") +
                                         environmentLine("", ".doc")},
                      {"gis/dem.doc", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "an environment file of line feeds alone gives empty fields: the name alone is the path",
            .files = {{"idrisi.env", "GIS\n---\n" + std::string(40, ' ') + "no\n" + std::string(40, ' ') +
                                         "gis\\\n" + std::string(40, ' ') + ".img\n" + std::string(40, ' ') +
                                         ".doc\n"},
                      {"dem", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "an environment file that ends after its folder line gives empty extensions",
            .files = {{"idrisi.env", head + environmentLine("Drive", "c:") + environmentLine("Folder", "gis\\")},
                      {"gis/dem", Probe}},
            .answers = answers({".", "dem"}),
            .out = ProbeFound},
           {.name = "the environment folder is found through its answer",
            .files = {{"gis/env/idrisi.env", environmentFile("c:", "gis\\data\\")}, {"gis/data/dem.doc", Probe}},
            .answers = answers({"c:gis\\env", "dem"}),
            .out = ProbeFound},
           {.name = "a missing documentation file is reported right after the input name",
            .files = {{"idrisi.env", Env}, {"dem.DOC", Probe}, {"dem.img", FlatImage}},
            .answers = FullAnswers,
            .out = UpToInput,
            .err = reportOf(2),
            .status = 2,
            .absent = {"out.img", "out.doc"}},
           {.name = "a missing data folder is reported right after the input name",
            .files = {{"idrisi.env", environmentFile("no", "data\\")}},
            .answers = FullAnswers,
            .out = UpToInput,
            .err = reportOf(3),
            .status = 3},
       }) {
    expectRun(c);
  }
}

/// A check stop after the input name: the message lines, exit 0 and nothing written.
E2eCase refusedAfterInput(std::string name, const std::string& doc, const std::string& message) {
  // The environment file, the image and the answers are all good, so the documentation is the sole
  // reason to stop. If the check were lost, the run would go on to ask for the output name, and
  // the longer console text would fail the case.
  return {.name = std::move(name),
          .files = {{"idrisi.env", Env}, {"dem.doc", doc}, {"dem.img", FlatImage}},
          .answers = FullAnswers,
          .out = UpToInput + message,
          .status = 0,
          .absent = {"out.img", "out.doc"}};
}

/// A raster that passes every check before the output name: the run breaks off at that question.
E2eCase acceptedUpToOutput(std::string name, const std::string& doc) {
  // The answers end after the input name, so the program meets the end of its input at the output
  // question and exits with 255. No image is written because none is opened before that point;
  // this lets a raster of 3000 x 3000 be accepted without 18,000,000 bytes of cells.
  return {.name = std::move(name),
          .files = {{"idrisi.env", Env}, {"dem.doc", doc}},
          .answers = answers({".", "dem"}),
          .out = UpToOutput,
          .status = 255};
}

// The word is repeated exactly as the program kept it, so blanks and cuts show in the message. An
// empty word leaves two blanks between "The" and "data".
std::string dataTypeMessage(const std::string& word) {
  return "Error : The " + word + " data type is not supported by this module\n";
}
std::string fileTypeMessage(const std::string& word) {
  return "Error : The " + word + " file type is not supported by this module\n";
}

// Both words are compared exactly: a capital letter or a trailing blank is enough to be refused.
// With both words wrong, the message names the data type, which fixes the order of the two checks.
TEST(IdrisiFiles, OnlyBinaryImagesOfIntegersAreRead) {
  auto types = [](std::string dataType, std::string fileType) {
    DocValues v;
    v.dataType = std::move(dataType);
    v.fileType = std::move(fileType);
    return documentationFile(v);
  };
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           refusedAfterInput("real", types("real", "binary"), dataTypeMessage("real")),
           refusedAfterInput("byte", types("byte", "binary"), dataTypeMessage("byte")),
           refusedAfterInput("word", types("word", "binary"), dataTypeMessage("word")),
           refusedAfterInput("a capital first letter", types("Integer", "binary"), dataTypeMessage("Integer")),
           refusedAfterInput("integer with a blank", types("integer ", "binary"), dataTypeMessage("integer ")),
           refusedAfterInput("the word is cut to 14 characters", types("integer (16 bit)", "binary"),
                             dataTypeMessage("integer (16 bi")),
           refusedAfterInput("an empty word", types("", "binary"), dataTypeMessage("")),
           refusedAfterInput("the data type is checked first", types("real", "ascii"), dataTypeMessage("real")),
           refusedAfterInput("ascii", types("integer", "ascii"), fileTypeMessage("ascii")),
           refusedAfterInput("packed binary", types("integer", "packed binary"), fileTypeMessage("packed binary")),
           refusedAfterInput("a capital first letter of the file type", types("integer", "Binary"),
                             fileTypeMessage("Binary")),
           refusedAfterInput("binary with a blank", types("integer", "binary "), fileTypeMessage("binary ")),
           refusedAfterInput("a documentation file of line feeds alone has one line",
                             "file title  : t\ndata type   : integer\nfile type   : binary\n",
                             dataTypeMessage("")),
       }) {
    expectRun(c);
  }
}

// The limit is inclusive and holds for rows and columns separately: 3000 by 3000 passes, while
// 3001 in either one is refused even when the other is small.
TEST(IdrisiFiles, AtMost3000RowsAndColumns) {
  auto size = [](std::string rows, std::string columns) {
    DocValues v;
    v.rows = std::move(rows);
    v.columns = std::move(columns);
    return documentationFile(v);
  };
  const std::string message = "Maximum number of rows or cols is   3000\n";
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           acceptedUpToOutput("3000 rows and 3000 columns", size("3000", "3000")),
           refusedAfterInput("3001 rows", size("3001", "4"), message),
           refusedAfterInput("3001 columns", size("3", "3001"), message),
           refusedAfterInput("the size speaks before the units",
                             documentationFile(withValues([](DocValues& v) {
                               // Two faults at once: 5000 rows are too many, and ft does not match
                               // the default reference unit m. Only the size message is expected,
                               // so the size check must stay ahead of the units check.
                               v.rows = "5000";
                               v.valueUnits = "ft";
                             })),
                             message),
       }) {
    expectRun(c);
  }
}

// There are two sets of rules. The system counts as lat/long whatever its capitals, but a trailing
// blank or a missing slash makes it an ordinary system. Lat/long takes degrees with m or ft, and
// the words meters and feet are refused although the message uses them. For other systems the two
// units are compared without regard to case, a trailing blank counts, two empty units pass, and
// the pair meters and meters is expected to be refused as well.
TEST(IdrisiFiles, TheUnitsMustFitTheReferenceSystem) {
  struct Units {
    std::string refSystem, refUnits, valueUnits;
    // Chooses the helper below: true expects the run to reach the output question, false expects
    // it to stop with the message of the row.
    bool accepted;
    std::string message;  // when refused
  };
  // One text serves for a wrong reference unit, a wrong value unit or both, so a row with two
  // faults still expects it once.
  const std::string latLong =
      "If reference system = lat/long then reference units must be\n"
      "   degrees and value units must be meters or feet\n";
  const std::string identical = "Reference and value units must be identical\n";
  for (const Units& u : std::initializer_list<Units>{
           {"lat/long", "deg", "m", true, ""},
           {"Lat/Long", "DEG", "ft", true, ""},
           {"LAT/LONG", "Deg", "FT", true, ""},
           {"lat/long", "degrees", "M", true, ""},
           {"lat/long", "deg", "meters", false, latLong},
           {"lat/long", "deg", "feet", false, latLong},
           {"lat/long", "m", "meters", false, latLong},  // one message, whatever else is wrong
           {"latlong", "deg", "m", false, identical},
           {"lat/long ", "deg", "m", false, identical},
           {"latlong", "deg", "DEG", true, ""},
           {"plane", "m", "M", true, ""},
           {"plane", "ft", "m", false, identical},
           {"plane", "meters", "meters", false, identical},
           {"plane", "m ", "m", false, identical},
           {"plane", "", "", true, ""},
       }) {
    // Type words, size and extent keep their defaults, so the three unit fields alone decide the
    // outcome of a row.
    DocValues v;
    v.refSystem = u.refSystem;
    v.refUnits = u.refUnits;
    v.valueUnits = u.valueUnits;
    // The quotes make trailing blanks and empty units visible when a failing case is reported by
    // its name.
    std::string name = "\"" + u.refSystem + "\", \"" + u.refUnits + "\", \"" + u.valueUnits + "\"";
    expectRun(u.accepted ? acceptedUpToOutput(name, documentationFile(v))
                         : refusedAfterInput(name, documentationFile(v), u.message));
  }
}

// Two reports are told apart here: 106 for text that cannot be read as a number, and 200 for a
// count of 0 that the extent is divided by. Both come before the output question, so no output
// file may exist afterwards.
TEST(IdrisiFiles, NumbersThatAreNotThereOrDivideByZero) {
  DocValues whole;
  std::string file = documentationFile(whole);
  // Keeps the title, data type and file type lines, so the type checks pass and the run fails at
  // the numbers that follow. The cut is made at the first "columns" in the text, so the default
  // title must not contain that word.
  std::string firstThreeLines = file.substr(0, file.find("columns"));
  // The code is used twice, in the report on the error stream and as the exit status, since the
  // program ends with the number it reports. The image and the full answers are there so that
  // nothing else can stop the run.
  auto failing = [](std::string name, std::string doc, int code) {
    return E2eCase{.name = std::move(name),
                   .files = {{"idrisi.env", Env}, {"dem.doc", std::move(doc)}, {"dem.img", FlatImage}},
                   .answers = FullAnswers,
                   .out = UpToInput,
                   .err = reportOf(code),
                   .status = code,
                   .absent = {"out.img", "out.doc"}};
  };
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           failing("an empty columns line: the rows label arrives",
                   documentationFile(withValues([](DocValues& v) { v.columns = ""; })), 106),
           failing("a real line that holds a word", documentationFile(withValues([](DocValues& v) {
                     // The highest value plays no part in the checks of size or units, yet a word
                     // in its place ends the run: the line is turned into a number while the file
                     // is read.
                     v.maxValue = "unknown";
                   })),
                   106),
           failing("0 columns", documentationFile(withValues([](DocValues& v) { v.columns = "0"; })), 200),
           failing("0 rows", documentationFile(withValues([](DocValues& v) { v.rows = "0"; })), 200),
           failing("a file that ends after its file type", firstThreeLines, 200),
       }) {
    expectRun(c);
  }
}

// A cell size is the extent divided by the count: the default raster gives 120 / 4 = 30 across and
// 90 / 3 = 30 down. A negative count or an inverted extent is refused, and for lat/long the middle
// latitude matters too.
TEST(IdrisiFiles, NegativeCellSizesAreRefused) {
  const std::string message = "Error : Negative cell sizes are not supported by this module\n";
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           refusedAfterInput("negative rows", documentationFile(withValues([](DocValues& v) { v.rows = "-3"; })),
                             message),
           refusedAfterInput("negative columns over an inverted extent",
                             documentationFile(withValues([](DocValues& v) {
                               // Both signs are turned, so the quotient is (0 - 120) / -4 = 30, a
                               // positive size. The run must still be refused, so testing the
                               // quotient alone would not be enough.
                               v.columns = "-4";
                               v.minX = "120";
                               v.maxX = "0";
                             })),
                             message),
           refusedAfterInput("an inverted X extent", documentationFile(withValues([](DocValues& v) {
                               // The limits are swapped and the count stays positive: (0 - 120) /
                               // 4 = -30.
                               v.minX = "120";
                               v.maxX = "0";
                             })),
                             message),
           refusedAfterInput("an inverted Y extent", documentationFile(withValues([](DocValues& v) {
                               // Gives (-90 - 90) / 3 = -60 as the cell height, while the cell
                               // width stays at 30.
                               v.minY = "90";
                               v.maxY = "-90";
                             })),
                             message),
           refusedAfterInput("lat/long with its mid-latitude beyond 90",
                             documentationFile(withValues([](DocValues& v) {
                               // The middle latitude is (80 + 120) / 2 = 100 degrees, whose cosine
                               // is negative, although the extent itself runs the right way.
                               v.refSystem = "lat/long";
                               // Lat/long needs degrees here. With the default m the units check
                               // would refuse the raster, and the case would say nothing about
                               // cell sizes.
                               v.refUnits = "deg";
                               v.minY = "80";
                               v.maxY = "120";
                             })),
                             message),
           acceptedUpToOutput("lat/long at high southern latitudes", documentationFile(withValues([](DocValues& v) {
                                // The middle latitude is (-89 - 80) / 2 = -84.5 degrees. Its
                                // cosine is small but above zero, so a southern latitude is not
                                // mistaken for a negative size.
                                v.refSystem = "lat/long";
                                v.refUnits = "deg";
                                v.minY = "-89";
                                v.maxY = "-80";
                              }))),
           acceptedUpToOutput("another system beyond 90 has no latitude",
                              documentationFile(withValues([](DocValues& v) {
                                // The same limits as in the refused lat/long case, now in the
                                // default plane system: the middle of 100 has no meaning as an
                                // angle, and the cell height of 40 / 3 is positive.
                                v.minY = "80";
                                v.maxY = "120";
                              }))),
       }) {
    expectRun(c);
  }
  // A cell height of 0 passes the checks and divides by zero once the raster is classified.
  expectRun({.name = "a zero cell height",
             .files = {{"idrisi.env", Env},
                       {"dem.doc", documentationFile(withValues([](DocValues& v) { v.maxY = "0"; }))},
                       {"dem.img", FlatImage}},
             .answers = FullAnswers,
             .out = UpToWind,
             .err = reportOf(200),
             .status = 200,
             .absent = {"out.doc"}});
  // A mid-latitude too large to turn into radians overflows where the degrees are converted.
  expectRun({.name = "a lat/long mid-latitude beyond the range of the radians",
             .files = {{"idrisi.env", Env},
                       {"dem.doc", documentationFile(withValues([](DocValues& v) {
                          v.refSystem = "lat/long";
                          v.refUnits = "deg";
                          // Equal limits also make the cell height 0, which by itself ends with
                          // report 200, as in the case before. The expected 205 therefore also
                          // fixes the order: the latitude is converted before anything is divided
                          // by the cell height.
                          v.minY = "1e38";
                          v.maxY = "1e38";
                        }))},
                       {"dem.img", FlatImage}},
             .answers = FullAnswers,
             .out = UpToWind,
             .err = reportOf(205),
             .status = 205,
             .absent = {"out.doc"}});
}

// The guard works on the files that the output name leads to, not on the name as typed. It acts as
// soon as that name is given, before the wind is asked for, so the inputs are still whole when the
// run stops.
TEST(IdrisiFiles, TheOutputMustNotOverwriteAnInputFile) {
  const std::string stopped = UpToOutput + "Error : The output file would overwrite the input file\n";
  const std::string doc = documentationFile(DocValues{});
  // The last case crosses the two kinds of file. With an empty image extension, the output name
  // dem.doc gives the image path dem.doc, which is the input's documentation, and the
  // documentation path dem.doc.doc, which must not be created.
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           {.name = "the output named as the input",
            .files = {{"idrisi.env", Env}, {"dem.doc", doc}, {"dem.img", FlatImage}},
            .answers = answers({".", "dem", "dem", "270", "5"}),
            .out = stopped},
           {.name = "the output named as the input whose image is missing",
            .files = {{"idrisi.env", Env}, {"dem.doc", doc}},
            .answers = answers({".", "dem", "dem", "270", "5"}),
            .out = stopped,
            .absent = {"dem.img"}},
           {.name = "an output image that is the input documentation file",
            .files = {{"idrisi.env", environmentFile("no", "none", "", ".doc")}, {"dem.doc", doc}, {"dem", FlatImage}},
            .answers = answers({".", "dem", "dem.doc", "270", "5"}),
            .out = stopped,
            .absent = {"dem.doc.doc"}},
       }) {
    expectRun(c);
  }

  // Here the names differ and only the file behind them is the same. A hard link is a second name
  // for one file, a symbolic link is a file of its own that leads to another, and both have to be
  // recognised, so comparing path texts would let these runs through.
  struct Link {
    std::string name;
    std::string link, target;
    bool hard;
  };
  for (const Link& l : std::initializer_list<Link>{
           {"an output documentation file hard-linked to the input's", "out.doc", "dem.doc", true},
           {"an output image that is a symbolic link to the input image", "out.img", "dem.img", false},
       }) {
    E2eCase c{.name = l.name,
              .files = {{"idrisi.env", Env}, {"dem.doc", doc}, {"dem.img", FlatImage}},
              .answers = FullAnswers,
              .out = stopped};
    // The folder is prepared by hand so that the link can be added before the run. The files must
    // come first, because a hard link can be made only to a file that exists.
    TempFolder folder;
    for (const FileBytes& file : c.files) folder.write(file.name, file.bytes);
    if (l.hard) {
      // Both paths carry the folder: a relative target would be looked up from the working
      // directory of the test, not from the new folder.
      std::filesystem::create_hard_link(folder.path() / l.target, folder.path() / l.link);
    } else {
      // The target is the bare name because a relative symbolic link is resolved from the folder
      // that holds the link.
      std::filesystem::create_symlink(l.target, folder.path() / l.link);
    }
    expectRunIn(folder, c);
  }
}

// The second case starts with output files longer than the new ones, 100 bytes against 12 for the
// image and 5000 for the documentation, so old bytes left at the end would show. Its title shows
// how the numbers are padded: the wind takes five characters, as in " 22.5" beside "270.0", and
// the angle takes four, as in " 0.0".
TEST(IdrisiFiles, TheOutputDocumentationFileOfARun) {
  for (const E2eCase& c : std::initializer_list<E2eCase>{
           {.name = "the default raster",
            .files = {{"idrisi.env", Env}, {"dem.doc", documentationFile(DocValues{})}, {"dem.img", FlatImage}},
            .answers = FullAnswers,
            .out = normalTranscript(),
            .written = {{"out.img", AllExposed}, {"out.doc", DefaultOutputDoc}}},
           {.name = "drive, folder and extensions compose every path; existing output files are replaced",
            .files = {{"gis/idrisi.env", environmentFile("c:", "gis\\data\\", ".im ", ".dc")},
                      {"gis/data/dem.dc", documentationFile(withValues([](DocValues& v) {
                         v.title = "island";
                         // Numbers that are carried over are written anew with seven decimals, so
                         // 0.5 comes back as 0.5000000.
                         v.posnError = "0.5";
                         // Empty value units are written as "unspecified", whereas empty reference
                         // units stay empty in the output.
                         v.valueUnits = "";
                         // Emptied together with the value units, because outside lat/long the two
                         // must agree or the run is refused before it writes anything.
                         v.refUnits = "";
                         // The blank inside the number is dropped when it is read, so the output
                         // shows -99.
                         v.flagValue = "-9 9";
                         v.flagDefn = "sea";
                         // The number of categories must agree with the lines added by the loop
                         // below. None of the ten reaches the output, whose legend holds the three
                         // classes of the result.
                         v.legendCats = "10";
                         for (int i = 0; i < 10; ++i) v.categories.push_back("height " + std::to_string(i));
                       }))},
                      {"gis/data/dem.im ", FlatImage},
                      {"gis/data/out.im ", std::string(100, 'x')},
                      {"gis/data/out.dc", std::string(5000, 'x')}},
            .answers = answers({"c:gis", "dem", "out", "22.5", "0"}),
            .out = normalTranscript(),
            .written = {{"gis/data/out.im ", AllExposed},
                        {"gis/data/out.dc",
                         crlf("file title  : Wind direction  22.5   Inflection  0.0\n"
                              "data type   : byte\n"
                              "file type   : binary\n"
                              "columns     : 4\n"
                              "rows        : 3\n"
                              "ref. system : plane\n"
                              "ref. units  : \n"
                              "unit dist.  : 1.0000000\n"
                              "min. X      : 0.0000000\n"
                              "max. X      : 120.0000000\n"
                              "min. Y      : 0.0000000\n"
                              "max. Y      : 90.0000000\n"
                              "pos'n error : 0.5000000\n"
                              "resolution  : 30.0000000\n"
                              "min. value  : 0\n"
                              "max. value  : 2\n"
                              "value units : unspecified\n"
                              "value error : unknown\n"
                              "flag value  : -99\n"
                              "flag def'n  : sea\n"
                              "legend cats : 3\n"
                              "category  0 : \n"
                              "category  1 : Protected\n"
                              "category  2 : Exposed\n")}},
            .absent = {"gis/data/out.doc", "gis/data/out.img"}},
       }) {
    expectRun(c);
  }
}

// The image is finished first and stays complete when its documentation fails, and the console
// text ends at the angle question without the closing lines of a normal run.
TEST(IdrisiFiles, AnOutputDocumentationFileThatCannotBeWrittenEndsTheRunWithoutDone) {
  // Shared by both cases. The limit of 100 bytes in the first one lies between the two outputs:
  // the image of 12 bytes fits, the documentation of 24 lines does not, so the write fails there
  // with report 101.
  const std::vector<FileBytes> inputs = {
      {"idrisi.env", Env}, {"dem.doc", documentationFile(DocValues{})}, {"dem.img", FlatImage}};
  // The image is complete before its documentation is begun.
  expectRun({.name = "the disk is full",
             .files = inputs,
             .answers = FullAnswers,
             .out = UpToWind,
             .err = reportOf(101),
             .status = 101,
             .written = {{"out.img", AllExposed}},
             .limits = {.fileSizeBytes = 100}});

  // Report 5 stands for an output that cannot be opened, in contrast to the full disk above, where
  // the file opens and the writing fails.
  E2eCase c{.name = "a folder in place of the output documentation file",
            .files = inputs,
            .answers = FullAnswers,
            .out = UpToWind,
            .err = reportOf(5),
            .status = 5,
            .written = {{"out.img", AllExposed}}};
  TempFolder folder;
  for (const FileBytes& file : c.files) folder.write(file.name, file.bytes);
  // A folder cannot be opened for writing even by a user whom file permissions do not bind, so the
  // case gives the same result whoever runs the tests. It must be made before the run starts.
  std::filesystem::create_directory(folder.path() / "out.doc");
  expectRunIn(folder, c);
}

}  // namespace
}  // namespace leemap::testing
