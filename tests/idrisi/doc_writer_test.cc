// The output documentation file, byte for byte: the input's items carried over, the cell values
// described anew, and the number forms of its lines.

#include "idrisi/doc_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "idrisi/doc_reader.h"
#include "numeric/error_codes.h"
#include "support/idrisi_files.h"
#include "support/temp_folder.h"

namespace leemap {
namespace {

using testing::documentationFile;
using testing::DocValues;
using testing::TempFolder;
using testing::visible;

/// Lines joined, each ending in CR LF.
std::string fileOfLines(const std::vector<std::string>& lines) {
  std::string file;
  // The last line gets its CR LF too, so a comparison with this text also fails on a missing final
  // line end or on bytes after it.
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

/// The bytes that writeDocumentation gives for `doc` as the raster "out".
std::string writtenBytes(const RasterDoc& doc) {
  TempFolder folder;
  // The folder ends in a slash, since folder, name and extension together make the path out.doc
  // that is read back next. The check is an EXPECT because the fatal ASSERT form cannot be used in
  // a function that returns a value.
  EXPECT_EQ(writeDocumentation({"", folder.path().string() + "/", ".img", ".doc"}, "out", doc), std::nullopt);
  return folder.read("out.doc");
}

/// The output documentation of the default test raster for a wind of 270 and an angle of 5.
const std::vector<std::string> DefaultOutput = {
    "file title  : Wind direction 270.0   Inflection  5.0",
    "data type   : byte",
    "file type   : binary",
    "columns     : 4",
    "rows        : 3",
    "ref. system : plane",
    "ref. units  : m",
    "unit dist.  : 1.0000000",
    "min. X      : 0.0000000",
    "max. X      : 120.0000000",
    "min. Y      : 0.0000000",
    "max. Y      : 90.0000000",
    "pos'n error : unknown",
    "resolution  : 30.0000000",
    "min. value  : 0",
    "max. value  : 2",
    "value units : m",
    "value error : unknown",
    "flag value  : none",
    "flag def'n  : none",
    "legend cats : 3",
    "category  0 : ",
    "category  1 : Protected",
    "category  2 : Exposed",
};

// Takes each input the whole way: DocValues become dem.doc, which is read into a record, described
// as output and written as out.doc. A case lists just the lines that differ from DefaultOutput, so
// a stray change in another line fails as well.
TEST(DocWriter, TheOutputOfAnInputDocumentationFile) {
  struct Case {
    std::string name;
    std::function<void(DocValues&)> input;
    // Numbers start at 1 and must stay within the 24 lines of DefaultOutput, because the
    // replacement indexes the vector unchecked. For example, 19 is the flag value, element 18.
    std::map<int, std::string> lines;  // the lines, by number, that differ from DefaultOutput
  };
  for (const Case& c : std::initializer_list<Case>{
           {"the default raster", [](DocValues&) {}, {}},
           {"an empty value units line", [](DocValues& v) { v.valueUnits = ""; }, {{17, "value units : unspecified"}}},
           {"value units that read unspecified",
            [](DocValues& v) { v.valueUnits = "unspecified"; },
            {{17, "value units : unspecified"}}},
           {"a flag value of 2.5 is rounded", [](DocValues& v) { v.flagValue = "2.5"; }, {{19, "flag value  : 3"}}},
           {"a flag value of -9", [](DocValues& v) { v.flagValue = "-9"; }, {{19, "flag value  : -9"}}},
           {"a flag value of -9 9", [](DocValues& v) { v.flagValue = "-9 9"; }, {{19, "flag value  : -99"}}},
           {"a flag value of -2.5 rounds away from zero",
            [](DocValues& v) { v.flagValue = "-2.5"; },
            {{19, "flag value  : -3"}}},
           {"a flag value of -0.25 keeps its sign",
            [](DocValues& v) { v.flagValue = "-0.25"; },
            {{19, "flag value  : -0"}}},
           {"a large flag value is written whole",
            [](DocValues& v) { v.flagValue = "-32768"; },
            {{19, "flag value  : -32768"}}},
           {"a flag value of 0 and a flag definition",
            [](DocValues& v) {
              // Zero counts as a flag value like any other number and must not come out as "none".
              v.flagValue = "0";
              v.flagDefn = "background";
            },
            {{19, "flag value  : 0"}, {20, "flag def'n  : background"}}},
           {"an empty flag definition", [](DocValues& v) { v.flagDefn = ""; }, {{20, "flag def'n  : none"}}},
           {"known errors and an unknown resolution",
            [](DocValues& v) {
              // A known error is written as a real with seven decimals even though the output is
              // of type byte, while an unknown quantity stays the word "unknown".
              v.posnError = "0.5";
              v.resolution = "unknown";
              v.valueError = "-0.25";
            },
            {{13, "pos'n error : 0.5000000"}, {14, "resolution  : unknown"}, {18, "value error : -0.2500000"}}},
           {"reals in the fixed form",
            [](DocValues& v) {
              // Rounding to seven decimals carries through all the nines and adds a digit before
              // the point, giving 10.0000000.
              v.unitDist = "9.99999999";
              // The value rounds to zero at seven decimals but keeps its minus sign.
              v.minX = "-0.00000001";
              // At most eleven significant digits are shown: six before the point leave five after
              // it, so .123456 becomes .12346 and two zeros fill up the seven decimals.
              v.maxX = "123456.123456";
              v.minY = "0.0001234";
              v.maxY = "1e10";
            },
            {{8, "unit dist.  : 10.0000000"},
             {9, "min. X      : -0.0000000"},
             {10, "max. X      : 123456.1234600"},
             {11, "min. Y      : 0.0001234"},
             {12, "max. Y      : 10000000000.0000000"}}},
           {"the input's values, title and legend give way",
            [](DocValues& v) {
              v.title = "elevations of the island";
              v.minValue = "-12.5";
              v.maxValue = "1234";
              v.legendCats = "10";
              // If the input's count of 10 survived, these names would appear as extra lines; the
              // output's own count of 3 must replace it along with the names.
              for (int i = 0; i < 10; ++i) v.categories.push_back("class " + std::to_string(i));
            },
            {}},
           {"counts, reference system and units as read",
            [](DocValues& v) {
              // The dollar sign marks a hexadecimal number, so $10 is written as 16. The row count
              // below likewise loses its plus sign and leading zeros.
              v.columns = "$10";
              v.maxX = "160";
              v.rows = "+0003";
              // Blanks around the text are part of it. The output line therefore has two blanks
              // after the colon, the separator and the text's own, and still ends in two.
              v.refSystem = " utm-30n  ";
              v.refUnits = "meters";
              v.valueUnits = "met";
            },
            {{4, "columns     : 16"},
             {5, "rows        : 3"},
             {6, "ref. system :  utm-30n  "},
             {7, "ref. units  : met"},
             {10, "max. X      : 160.0000000"},
             {17, "value units : met"}}},
           {"empty reference texts",
            [](DocValues& v) {
              // Empty reference texts stay empty after the colon, whereas empty value units turn
              // into "unspecified".
              v.refSystem = "";
              v.refUnits = "";
              v.valueUnits = "";
            },
            {{6, "ref. system : "}, {7, "ref. units  : "}, {17, "value units : unspecified"}}},
       }) {
    DocValues values;
    c.input(values);
    TempFolder folder;
    folder.write("dem.doc", documentationFile(values));
    GisEnvironment environment{"", folder.path().string() + "/", ".img", ".doc"};
    RasterDoc doc;
    DocReading reading = readDocumentation(environment, "dem", doc);
    // A refusal and a failure are separate outcomes, and both must be absent before the record can
    // be used. ASSERT leaves the whole test, so the remaining cases do not run after a bad
    // reading.
    ASSERT_TRUE(reading.refusal.empty() && !reading.failure) << c.name;
    // This must come between reading and writing: it replaces the title, types, value range and
    // legend taken from the input, and leaves the extent, units, errors and flag as read.
    describeOutput(RealNum{270}, RealNum{5}, doc);
    EXPECT_EQ(writeDocumentation(environment, "out", doc), std::nullopt);

    std::vector<std::string> expected = DefaultOutput;
    for (const auto& [number, text] : c.lines) expected[static_cast<size_t>(number - 1)] = text;
    EXPECT_EQ(visible(folder.read("out.doc")), visible(fileOfLines(expected))) << c.name;
  }
}

// The direction fills five characters and the angle four, each with one decimal and halves rounded
// away from zero. So 0.25 gives " 0.3", and 9.96875 carries to 10.0, which takes one more digit
// but still fits its field.
TEST(DocWriter, TheTitleNamesTheWindAndTheAngleInTheirFields) {
  struct Case {
    double direction, angle;
    std::string title;
  };
  for (const Case& c : std::initializer_list<Case>{
           {270, 5, "Wind direction 270.0   Inflection  5.0"},
           {0, 0, "Wind direction   0.0   Inflection  0.0"},
           {22.5, 89, "Wind direction  22.5   Inflection 89.0"},
           {360, 0.25, "Wind direction 360.0   Inflection  0.3"},
           {359.75, 0.04, "Wind direction 359.8   Inflection  0.0"},
           {9.96875, 9.96875, "Wind direction  10.0   Inflection 10.0"},
       }) {
    RasterDoc doc;
    describeOutput(RealNum{c.direction}, RealNum{c.angle}, doc);
    EXPECT_EQ(doc.title, c.title) << c.direction << ", " << c.angle;
  }
}

TEST(DocWriter, TheOutputDescribesTheClassesAndKeepsTheRest) {
  RasterDoc doc;
  // Every field checked below as replaced starts with a different value, so the test cannot pass
  // on what was already there.
  doc.dataType = IntegerDataType;
  doc.fileType = 0;
  doc.minValue = RealNum{-12};
  doc.maxValue = RealNum{900};
  doc.legendCats = 10;
  for (int i = 0; i < MaxLegendCats; ++i) doc.categoryNames[static_cast<size_t>(i)] = "old " + std::to_string(i);
  doc.flagValue = RealNum{-9};
  describeOutput(RealNum{90}, RealNum{45}, doc);
  EXPECT_EQ(doc.dataType, ByteDataType);
  EXPECT_EQ(doc.fileType, BinaryFileType);
  EXPECT_EQ(doc.minValue.value, 0);
  EXPECT_EQ(doc.maxValue.value, 2);
  EXPECT_EQ(doc.legendCats, 3);
  // Class 0 has no name, so the old one has to be cleared, not just left alone.
  EXPECT_EQ(doc.categoryNames[0], "");
  EXPECT_EQ(doc.categoryNames[1], "Protected");
  EXPECT_EQ(doc.categoryNames[2], "Exposed");
  EXPECT_EQ(doc.categoryNames[3], "old 3");  // kept in the record, not written
  EXPECT_EQ(doc.flagValue, RealNum{-9});
}

// Tests the writer without describeOutput: it neither checks nor corrects the record, so a
// negative column count and a minimum above the maximum are written as they are.
TEST(DocWriter, EveryLineOfARecordAsItStands) {
  RasterDoc doc;
  doc.title = "t";
  doc.dataType = RealDataType;
  doc.fileType = 2;
  doc.columns = -12;
  doc.rows = 2147483647;
  doc.unitDist = RealNum{0.25};
  doc.minX = RealNum{-0.25};
  // A zero that has been set is a known error, so its line reads 0.0000000 and not "unknown".
  doc.posnError = RealNum{};
  doc.resolution = RealNum{30};
  doc.minValue = RealNum{2.5};
  doc.maxValue = RealNum{-1234.5};
  doc.valueUnits = "m";
  doc.valueError = RealNum{};
  // With the real data type the flag takes seven decimals like the minimum and maximum; in a byte
  // file the same value is written as -9.
  doc.flagValue = RealNum{-9};
  doc.flagDefn = "x";
  doc.legendCats = 2;
  doc.categoryNames[0] = " a ";
  doc.categoryNames[1] = "b";
  EXPECT_EQ(visible(writtenBytes(doc)), visible(fileOfLines({
                                            "file title  : t",
                                            "data type   : real",
                                            "file type   : packed binary",
                                            "columns     : -12",
                                            "rows        : 2147483647",
                                            "ref. system : ",
                                            "ref. units  : ",
                                            "unit dist.  : 0.2500000",
                                            "min. X      : -0.2500000",
                                            "max. X      : 0.0000000",
                                            "min. Y      : 0.0000000",
                                            "max. Y      : 0.0000000",
                                            "pos'n error : 0.0000000",
                                            "resolution  : 30.0000000",
                                            "min. value  : 2.5000000",
                                            "max. value  : -1234.5000000",
                                            "value units : m",
                                            "value error : 0.0000000",
                                            "flag value  : -9.0000000",
                                            "flag def'n  : x",
                                            "legend cats : 2",
                                            "category  0 :  a ",
                                            "category  1 : b",
                                        })));

  // The other type words, and whole numbers for every type but real.
  struct Case {
    int16_t dataType, fileType;
    std::string dataLine, fileLine, minLine;
  };
  // The record from above is reused with its minimum of 2.5, which rounds to 3 for integer and
  // byte and keeps its decimals for real.
  for (const Case& c : std::initializer_list<Case>{
           {0, 0, "data type   : integer", "file type   : ascii", "min. value  : 3"},
           {2, 1, "data type   : byte", "file type   : binary", "min. value  : 3"},
           {1, 1, "data type   : real", "file type   : binary", "min. value  : 2.5000000"},
       }) {
    doc.dataType = c.dataType;
    doc.fileType = c.fileType;
    std::string bytes = writtenBytes(doc);
    EXPECT_NE(bytes.find("\r\n" + c.dataLine + "\r\n" + c.fileLine + "\r\n"), std::string::npos) << c.dataLine;
    // The line ends on both sides tie the match to a whole line; without the last one, "3" would
    // also match "3.0000000".
    EXPECT_NE(bytes.find("\r\n" + c.minLine + "\r\n"), std::string::npos) << c.minLine;
  }
}

TEST(DocWriter, CategoryLinesRightAlignTheirIndexAndStopAt255) {
  RasterDoc doc;
  // Each name is its own index, so a line shows at once whether the name belongs to the number
  // before it.
  for (int i = 0; i < MaxLegendCats; ++i) doc.categoryNames[static_cast<size_t>(i)] = std::to_string(i);
  struct Case {
    int16_t legendCats;
    int lines;
  };
  // The count is written as it stands, even -1 or 300, but a count below one gives no category
  // lines and a larger one stops after index 254.
  for (const Case& c : std::initializer_list<Case>{{0, 0}, {-1, 0}, {255, 255}, {300, 255}}) {
    doc.legendCats = c.legendCats;
    std::string bytes = writtenBytes(doc);
    std::string legend = "legend cats : " + std::to_string(c.legendCats) + "\r\n";
    size_t at = bytes.find(legend);
    // The position is used for the substring below, so the test must stop here if the legend line
    // is not found.
    ASSERT_NE(at, std::string::npos) << c.legendCats;
    std::string expected;
    for (int i = 0; i < c.lines; ++i) {
      std::string index = std::to_string(i);
      // The index is right-aligned in three characters. No index here exceeds 254, so the unsigned
      // subtraction cannot wrap.
      expected += "category" + std::string(3 - index.size(), ' ') + index + " : " + index + "\r\n";
    }
    EXPECT_EQ(bytes.substr(at + legend.size()), expected) << c.legendCats;
  }
  // A count of 101 reaches index 100, the first with three digits, which leaves no blank after
  // "category".
  doc.legendCats = 101;
  std::string bytes = writtenBytes(doc);
  EXPECT_NE(bytes.find("\r\ncategory  9 : 9\r\ncategory 10 : 10\r\n"), std::string::npos);
  EXPECT_TRUE(bytes.ends_with("\r\ncategory 99 : 99\r\ncategory100 : 100\r\n"));
}

TEST(DocWriter, AnExistingFileIsReplacedWhole) {
  TempFolder folder;
  // The old file is far longer than the new text, so writing over it without truncating would
  // leave some of these characters at the end.
  folder.write("out.doc", std::string(10000, '#'));
  RasterDoc doc;
  describeOutput(RealNum{270}, RealNum{5}, doc);
  EXPECT_EQ(writeDocumentation({"", folder.path().string() + "/", ".img", ".doc"}, "out", doc), std::nullopt);
  std::string bytes = folder.read("out.doc");
  EXPECT_TRUE(bytes.starts_with("file title  : Wind direction 270.0   Inflection  5.0\r\n"));
  EXPECT_TRUE(bytes.ends_with("\r\ncategory  2 : Exposed\r\n"));
  EXPECT_EQ(bytes.find('#'), std::string::npos);
}

TEST(DocWriter, AFileThatCannotBeCreatedFailsWithTheCodeOfTheCreation) {
  TempFolder folder;
  RasterDoc doc;
  // The folder itself does not exist, so the creation fails; the result must carry both the error
  // code and the operation that failed.
  EXPECT_EQ(writeDocumentation({"", folder.path().string() + "/missing/", ".img", ".doc"}, "out", doc),
            (Failure{FolderNotFound, Operation::CreateFile}));
}

}  // namespace
}  // namespace leemap
