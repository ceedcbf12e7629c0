// The environment file: which of its lines count, where their values stand, and the drive and
// folder rules.

#include "idrisi/environment.h"

#include <gtest/gtest.h>

#include "numeric/error_codes.h"
#include "support/idrisi_files.h"
#include "support/temp_folder.h"

namespace leemap {
namespace {

using testing::environmentFile;
using testing::environmentLine;
using testing::TempFolder;

/// Reads `bytes` as the environment file of a fresh folder.
GisEnvironment environmentOf(std::string_view bytes) {
  // Each call makes its own folder, so the bytes of one case cannot reach the next.
  TempFolder folder;
  folder.write("idrisi.env", bytes);
  GisEnvironment environment;
  // The path ends in a slash here as in the failure cases below, and std::nullopt is the result of
  // a successful read. EXPECT_EQ rather than ASSERT_EQ, because an ASSERT returns without a value
  // and does not compile in a function that returns one; after a failed read the caller's
  // comparisons therefore still run.
  EXPECT_EQ(readEnvironment(folder.path().string() + "/", environment), std::nullopt);
  return environment;
}

// Compares field by field, so that one run reports each field that differs, together with the name
// of its case. A field added to GisEnvironment stays untested until it gets a line here.
void expectFields(const GisEnvironment& actual, const GisEnvironment& expected, const std::string& name) {
  EXPECT_EQ(actual.drive, expected.drive) << name;
  EXPECT_EQ(actual.folder, expected.folder) << name;
  EXPECT_EQ(actual.imageExt, expected.imageExt) << name;
  EXPECT_EQ(actual.docExt, expected.docExt) << name;
}

// Covers the rules for single values in files whose line structure is sound; damaged structure has
// its own test below. Only the drive and the folder have values that turn into an empty string;
// the extensions are merely cut.
TEST(Environment, TheValuesOfLinesThreeToSixByTheirRules) {
  struct Case {
    std::string name;
    std::string drive, folder, imageExt, docExt;  // as the file gives them in column 41
    // Brace-initialised in the order drive, folder, imageExt, docExt, so reordering the fields of
    // GisEnvironment would silently shift the expectations.
    GisEnvironment expected;
  };
  // The list type is spelled out because a range-for cannot deduce it from nested braces.
  for (const Case& c : std::initializer_list<Case>{
           {"a drive and a folder",
            "c:",
            "\\idrisi\\data\\",
            ".img",
            ".doc",
            {"c:", "\\idrisi\\data\\", ".img", ".doc"}},
           {"no drive, folder none", "no", "none", ".img", ".doc", {"", "", ".img", ".doc"}},
           {"a letter alone is no drive", "c", "x", ".img", ".doc", {"", "x", ".img", ".doc"}},
           {"a blank in column 41 leaves no drive", " c:", "x", ".img", ".doc", {"", "x", ".img", ".doc"}},
           {"the drive is cut to two characters before its rule",
            "d:\\",
            "x",
            ".img",
            ".doc",
            {"d:", "x", ".img", ".doc"}},
           {"a second character other than a colon", "cd", "x", ".img", ".doc", {"", "x", ".img", ".doc"}},
           {"NONE in capitals is a folder", "no", "NONE", ".img", ".doc", {"", "NONE", ".img", ".doc"}},
           {"none followed by a blank is a folder", "no", "none ", ".img", ".doc", {"", "none ", ".img", ".doc"}},
           {"a blank before none is a folder", "no", " none", ".img", ".doc", {"", " none", ".img", ".doc"}},
           {"the folder is cut to 40 characters",
            "no",
            std::string(40, 'f') + "\\tail\\",
            ".img",
            ".doc",
            {"", std::string(40, 'f'), ".img", ".doc"}},
           {"a folder of 40 characters stays whole",
            "no",
            std::string(39, 'f') + "\\",
            ".img",
            ".doc",
            {"", std::string(39, 'f') + "\\", ".img", ".doc"}},
           {"extensions are cut to 4 characters", "no", "none", ".imgx", ".docs", {"", "", ".img", ".doc"}},
           {"trailing blanks stay in the values", "c:", "\\d\\  ", ".i  ", ". ", {"c:", "\\d\\  ", ".i  ", ". "}},
           {"a folder without a backslash and extensions without a dot",
            "no",
            "\\data",
            "img",
            "doc",
            {"", "\\data", "img", "doc"}},
           {"empty values", "", "", "", "", {"", "", "", ""}},
       }) {
    // The cut comes before the drive rule: "d:\" becomes "d:", whose second character is a colon,
    // and is kept, while " c:" becomes " c", fails the rule and leaves an empty drive. The folder
    // is compared exactly, so "none" gives an empty folder but "NONE" and "none " are kept as they
    // stand.
    expectFields(environmentOf(environmentFile(c.drive, c.folder, c.imageExt, c.docExt)), c.expected, c.name);
  }
}

// Values are found by column alone. Each label here would give a wrong result if the reader
// searched for it or split the line at a separator.
TEST(Environment, LabelsAndTheSkippedLinesAreNeverExamined) {
  // Labels that look like values, and lines 1 and 2 that hold what a value line would.
  std::string file = environmentLine("d:", "d:") + environmentLine("anything", "anything");
  // Forty colons fill columns 1 to 40, so the drive starts in column 41; splitting at the first
  // colon would yield more colons instead.
  file += environmentLine(std::string(40, ':'), "c:");
  // The label is the very word that empties the folder when it stands as the value; here the
  // folder must survive.
  file += environmentLine("none", "\\gis\\");
  file += environmentLine("c:", ".img");
  // Even with an empty label the value is expected from column 41, so the line has to be padded up
  // to there.
  file += environmentLine("", ".doc");
  expectFields(environmentOf(file), {"c:", "\\gis\\", ".img", ".doc"}, "any labels");
}

// None of these inputs is an error: environmentOf expects a successful read for each, and a value
// whose line or column is not reached comes out empty.
TEST(Environment, WhereTheLineStructureIsNotThere) {
  struct Case {
    std::string name;
    // Raw bytes rather than four values, since the cases vary the line ends and the length of the
    // file itself.
    std::string bytes;
    GisEnvironment expected;
  };
  std::string head = "title\r\n-----\r\n";
  for (const Case& c : std::initializer_list<Case>{
           {"an empty file", "", {}},
           {"a file that ends after the folder line",
            head + environmentLine("Drive", "c:") + environmentLine("Folder", "\\gis\\"),
            {"c:", "\\gis\\", "", ""}},
           {"six lines, the last without its line end",
            head + environmentLine("Drive", "c:") + environmentLine("Folder", "\\gis\\") +
                environmentLine("Image", ".img") + "Documentation" + std::string(27, ' ') + ".doc",
            {"c:", "\\gis\\", ".img", ".doc"}},
           {"lines of 40 characters or fewer have empty values",
            head + std::string(40, 'x') + "\r\n" + "short\r\n" + environmentLine("Image", ".img") +
                environmentLine("Doc", ".doc"),
            {"", "", ".img", ".doc"}},
           {"line feeds alone end no line: skipping line 1 passes over the whole file",
            "title\n-----\n" + std::string(40, ' ') + "c:\n" + std::string(40, ' ') + "\\gis\\\n" +
                std::string(40, ' ') + ".img\n" + std::string(40, ' ') + ".doc\n",
            {}},
           {"a CR alone ends a line, and a line feed that follows it belongs to it",
            "title\r-----\r\n" + std::string(40, ' ') + "c:\r" + std::string(40, ' ') + "\\gis\\\r\n" +
                std::string(40, ' ') + ".img\r" + std::string(40, ' ') + ".doc\r",
            {"c:", "\\gis\\", ".img", ".doc"}},
           {"a line feed inside a line is part of the value",
            head + environmentLine("Drive", "no") + environmentLine("Folder", "a\nb") +
                environmentLine("Image", ".img") + environmentLine("Doc", ".doc"),
            {"", "a\nb", ".img", ".doc"}},
           {"a Ctrl+Z ends the readable text",
            head + environmentLine("Drive", "c:") +
                environmentLine("Folder",
                                "\\g\x1a"
                                "is\\") +
                environmentLine("Image", ".img") + environmentLine("Doc", ".doc"),
            {"c:", "\\g", "", ""}},
       }) {
    // In the six-line case "Documentation" has 13 letters and 27 blanks follow, which puts ".doc"
    // in column 41. A line of exactly 40 characters stops one short of that column, hence the
    // empty drive. After a Ctrl+Z the folder keeps what precedes it, "\g", and both extensions are
    // empty.
    expectFields(environmentOf(c.bytes), c.expected, c.name);
  }
}

TEST(Environment, AFileThatCannotBeOpenedFailsWithTheCodeOfTheOpen) {
  // Nothing is written to this folder, so it exists without an environment file, and its "missing"
  // subfolder does not exist at all.
  TempFolder folder;
  struct Case {
    std::string name;
    std::string envFolder;
    int code;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"no file in the folder", folder.path().string() + "/", FileNotFound},
           {"no such folder", folder.path().string() + "/missing/", FolderNotFound},
       }) {
    GisEnvironment environment;
    // The parentheses keep the comma inside the braces from splitting the macro's arguments. Code
    // and operation are both compared, so the right code reported for another operation fails too.
    EXPECT_EQ(readEnvironment(c.envFolder, environment), (Failure{c.code, Operation::OpenFile})) << c.name;
  }
}

}  // namespace
}  // namespace leemap
