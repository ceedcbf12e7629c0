// The documentation file reader: items by their line number, the optional reals, the cuts of the
// texts, the legend count, files that end early and the derived cell size.

#include "idrisi/doc_reader.h"

#include <gtest/gtest.h>

#include "numeric/error_codes.h"
#include "support/idrisi_files.h"
#include "support/run_ended.h"
#include "support/temp_folder.h"

namespace leemap {
namespace {

using testing::documentationFile;
using testing::DocValues;
using testing::RunEnded;
using testing::TempFolder;

// Refusal and failure are kept apart because they are separate outcomes: a refusal is the message
// for a raster of an unsupported type, a failure carries a code and the operation that met it. The
// record is kept beside both, so a test can look at what was read even when the raster was
// refused.
struct ReadResult {
  Refusal refusal;
  std::optional<Failure> failure;
  RasterDoc doc;
};

/// Reads `bytes` as the documentation file "dem.doc" of a fresh folder, whatever comes of it.
ReadResult readAnyBytes(std::string_view bytes) {
  TempFolder folder;
  folder.write("dem.doc", bytes);
  // The folder is passed with its closing slash, as in the missing-file test below.
  GisEnvironment environment{"", folder.path().string() + "/", ".img", ".doc"};
  ReadResult result;
  DocReading reading = readDocumentation(environment, "dem", result.doc);
  result.refusal = reading.refusal;
  result.failure = reading.failure;
  return result;
}

/// The same, for a file that must be read without a failure.
ReadResult readBytes(std::string_view bytes) {
  // A refusal is let through unchecked, since the tests of the type words read refused rasters
  // this way. The code in the message is evaluated when the expectation fails, so the empty
  // optional is not dereferenced on a good read. The expectation does not stop the test; the
  // record is returned either way.
  ReadResult result = readAnyBytes(bytes);
  EXPECT_FALSE(result.failure) << "code " << result.failure->code;
  return result;
}

/// The code with which reading `bytes` fails: the failure that the reader gives back (a number
/// line read as no number), or the arithmetic's end of the run; 0 when it reads through.
int runtimeErrorOf(std::string_view bytes) {
  try {
    ReadResult r = readAnyBytes(bytes);
    if (!r.failure) return 0;
    // The operation is checked too, so that a failure to open the file cannot pass for a line that
    // holds no number.
    EXPECT_EQ(r.failure->operation, Operation::ReadNumber);
    return r.failure->code;
  } catch (const RunEnded& ended) {
    return ended.failure.code;
  }
}

/// The first `count` lines of a documentation file.
std::string firstLines(const std::string& file, int count) {
  // Each pass searches from the end of the previous line and steps over the two bytes of the line
  // end. The file must hold at least `count` line ends: a search that finds none would wrap the
  // position round to 1.
  size_t end = 0;
  for (int i = 0; i < count; ++i) end = file.find("\r\n", end) + 2;
  return file.substr(0, end);
}

/// Every label replaced by 14 characters that name no item.
std::string withForeignLabels(const std::string& file) {
  std::string result;
  size_t start = 0;
  while (start < file.size()) {
    size_t end = file.find("\r\n", start) + 2;
    // Precondition: a line has at least 14 bytes before its line end, the width of a label such as
    // "value units : ". What follows the label is copied with its line end, so "value units : ft"
    // keeps its last four bytes, the two letters and the line end.
    result += std::string(14, '#') + file.substr(start + 14, end - start - 14);
    start = end;
  }
  return result;
}

// The values differ in form on purpose: "$3" is hexadecimal, "1e2" has an exponent, "+190." ends
// in its point. Blanks around texts and category names must survive, and an empty category name
// still takes up its own line, so "  high ground" lands at index 1.
TEST(DocReader, EveryItemComesFromItsLineNumber) {
  DocValues v;
  v.title = " elevations, with blanks ";
  v.columns = "  4 columns";  // text behind a number and a blank is ignored
  v.rows = "$3";
  v.refSystem = "utm-30n ";
  v.refUnits = "ft";
  v.unitDist = "0.375";
  v.minX = "-120";
  v.maxX = "0";
  v.minY = "1e2";
  v.maxY = "+190.";
  v.posnError = "2.5";
  v.resolution = "30.0000000";
  v.minValue = "-12.5";
  v.maxValue = "1234";
  v.valueUnits = "ft";
  v.valueError = "0.75";
  v.flagValue = "-9999";
  v.flagDefn = "no data";
  v.legendCats = "2";
  v.categories = {"", "  high ground"};
  // The labels are counted, never read: foreign ones give the same record.
  for (const std::string& bytes : {documentationFile(v), withForeignLabels(documentationFile(v))}) {
    ReadResult r = readBytes(bytes);
    const RasterDoc& d = r.doc;
    EXPECT_TRUE(r.refusal.empty());
    EXPECT_EQ(d.title, " elevations, with blanks ");
    EXPECT_EQ(d.dataType, IntegerDataType);
    EXPECT_EQ(d.fileType, BinaryFileType);
    EXPECT_EQ(d.columns, 4);
    EXPECT_EQ(d.rows, 3);
    EXPECT_EQ(d.refSystem, "utm-30n ");
    EXPECT_EQ(d.refUnits, "ft");
    EXPECT_EQ(d.unitDist.value, 0.375);
    EXPECT_EQ(d.minX.value, -120);
    EXPECT_EQ(d.maxX.value, 0);
    EXPECT_EQ(d.minY.value, 100);
    EXPECT_EQ(d.maxY.value, 190);
    // Comparing the optional with a plain RealNum also fails when the item is unknown, so presence
    // and value are checked at once here and in the other optional reals.
    EXPECT_EQ(d.posnError, RealNum{2.5});
    EXPECT_EQ(d.resolution, RealNum{30});
    EXPECT_EQ(d.minValue.value, -12.5);
    EXPECT_EQ(d.maxValue.value, 1234);
    EXPECT_EQ(d.valueUnits, "ft");
    EXPECT_EQ(d.valueError, RealNum{0.75});
    EXPECT_EQ(d.flagValue, RealNum{-9999});
    EXPECT_EQ(d.flagDefn, "no data");
    EXPECT_EQ(d.legendCats, 2);
    EXPECT_EQ(d.categoryNames[0], "");
    EXPECT_EQ(d.categoryNames[1], "  high ground");
    EXPECT_EQ(d.categoryNames[2], "");
    // The width is (0 - -120) / 4 = 30 and the height (190 - 100) / 3 = 30, both from the extent
    // and the counts.
    EXPECT_EQ(r.doc.cellWidth.value, 30);
    EXPECT_EQ(r.doc.cellHeight.value, 30);
  }
}

TEST(DocReader, OptionalRealsLoseTheirBlanksAndMustBeWhollyANumber) {
  struct Case {
    std::string text;
    bool known;
    double value;
  };
  // Blanks go from anywhere in the text, so "-9 9" becomes -99 and "  1 e 3  " becomes 1000, but a
  // tab is not a blank and spoils the number. A lone point counts as zero. "1e64" has the form of
  // a number and is unknown all the same.
  for (const Case& c : std::initializer_list<Case>{
           {"30.0000000", true, 30},
           {"-9 9", true, -99},
           {"  1 e 3  ", true, 1000},
           {"-3.5E2", true, -350},
           {".", true, 0},
           {"+2.5e+01", true, 25},
           {"unknown", false, 0},
           {"none", false, 0},
           {"unspecified", false, 0},
           {"", false, 0},
           {"   ", false, 0},
           {"\t5", false, 0},
           {"5\t", false, 0},
           {"1.0m", false, 0},
           {"1,5", false, 0},
           {"1e64", false, 0},
           {"-", false, 0},
       }) {
    std::optional<RealNum> value = readOptionalReal(c.text);
    EXPECT_EQ(value.has_value(), c.known) << "\"" << c.text << "\"";
    // An absent value is compared as zero, which is why the known flag is checked separately:
    // without it "." and "unknown" would look alike.
    EXPECT_EQ(value.value_or(RealNum{}).value, c.value) << "\"" << c.text << "\"";
  }
}

TEST(DocReader, LinesThirteenFourteenEighteenAndNineteenAreOptionalReals) {
  DocValues v;
  v.posnError = "-9 9";
  v.resolution = "unknown";
  // An empty optional line is simply unknown. It does not draw in the following line, as an empty
  // columns or unit distance line does in the test of code 106.
  v.valueError = "";
  v.flagValue = std::string(60, ' ') + "12345678";  // 66 characters are taken before the blanks go
  ReadResult r = readBytes(documentationFile(v));
  EXPECT_EQ(r.doc.posnError, RealNum{-99});
  EXPECT_EQ(r.doc.resolution, std::nullopt);
  EXPECT_EQ(r.doc.valueError, std::nullopt);
  // Of the 66 characters kept, 60 are blanks, which leaves the first six digits. Were the blanks
  // removed first, all eight digits would fit and give 12345678.
  EXPECT_EQ(r.doc.flagValue, RealNum{123456});
  // "none" is no number, and what follows is still read from its own line.
  v.flagValue = "none";
  v.flagDefn = "none";
  r = readBytes(documentationFile(v));
  EXPECT_EQ(r.doc.flagValue, std::nullopt);
  EXPECT_EQ(r.doc.flagDefn, "none");
}

TEST(DocReader, TextsAreCutAtTheirLengths) {
  std::string long80(80, 'a');
  // Running digits show where a text was cut, not just how long it is: a text kept to 66
  // characters ends in '5', the digit of index 65.
  for (size_t i = 0; i < long80.size(); ++i) long80[i] = static_cast<char>('0' + i % 10);
  DocValues v;
  v.title = long80;
  v.refSystem = long80;
  v.refUnits = "meters";
  v.valueUnits = "met";  // the reference side keeps the first three letters of its word
  v.flagDefn = long80;
  v.legendCats = "1";
  v.categories = {long80};
  ReadResult r = readBytes(documentationFile(v));
  std::string kept = long80.substr(0, 66);
  EXPECT_EQ(r.doc.title, kept);
  EXPECT_EQ(r.doc.refSystem, kept);
  EXPECT_EQ(r.doc.refUnits, "met");
  EXPECT_EQ(r.doc.flagDefn, kept);
  EXPECT_EQ(r.doc.categoryNames[0], kept);
  // The rest of a cut line is passed over: the next item comes from the next line.
  EXPECT_EQ(r.doc.columns, 4);
  EXPECT_EQ(r.doc.unitDist.value, 1);
  EXPECT_EQ(r.doc.legendCats, 1);

  v = DocValues{};
  v.valueUnits = long80;
  r = readBytes(documentationFile(v));
  EXPECT_EQ(r.doc.valueUnits, kept);
  // The 14 characters cut from the value units are "67890123456789", a valid number. Had they been
  // left for the next item, the value error would be known.
  EXPECT_EQ(r.doc.valueError, std::nullopt);
}

TEST(DocReader, TheLegendCountIsKeptInSixteenBitsAndAtMost255) {
  struct Case {
    std::string count;
    int16_t legendCats;
    int namesRead;
  };
  // The count is first reduced to sixteen bits and then capped: 65541 gives 5, where capping first
  // would give 255. The cap works at the upper end alone, so -300 stays as it is and reads no
  // names.
  for (const Case& c : std::initializer_list<Case>{
           {"3", 3, 3},
           {"255", 255, 255},
           {"256", 255, 255},
           {"300", 255, 255},
           {"0", 0, 0},
           {"-1", -1, 0},
           {"-300", -300, 0},
           {"65541", 5, 5},  // 65536 + 5
           {"65536", 0, 0},
           {"65535", -1, 0},
           {"65792", 255, 255},  // 65536 + 256
           {"-65531", 5, 5},
           {"$10", 16, 16},
       }) {
    DocValues v;
    v.legendCats = c.count;
    // With 300 names in the file, a reader that went past 255 would find more to read. The loop
    // below goes over all the slots, so those beyond the count are shown to stay empty.
    for (int i = 0; i < 300; ++i) v.categories.push_back("name " + std::to_string(i));
    ReadResult r = readBytes(documentationFile(v));
    EXPECT_EQ(r.doc.legendCats, c.legendCats) << c.count;
    for (int i = 0; i < MaxLegendCats; ++i) {
      std::string expected = i < c.namesRead ? "name " + std::to_string(i) : "";
      EXPECT_EQ(r.doc.categoryNames[static_cast<size_t>(i)], expected) << c.count << ", index " << i;
    }
  }
}

TEST(DocReader, AFileThatEndsEarlyReadsEmptyTextsZerosAndUnknownItems) {
  DocValues v;
  // The optional items are given real values here, so that an unknown one below can come from the
  // early end alone.
  v.posnError = "1";
  v.resolution = "1";
  v.valueError = "1";
  v.flagValue = "1";
  v.legendCats = "2";
  v.categories = {"low", "high"};
  std::string whole = documentationFile(v);

  // Five lines end with the rows, the least that reads through: with four, the rows would be zero
  // and the cell height would divide by it. The missing corners read as zero, so the width is 0 /
  // 4 = 0.
  ReadResult r = readBytes(firstLines(whole, 5));
  EXPECT_TRUE(r.refusal.empty());
  EXPECT_EQ(r.doc.rows, 3);
  EXPECT_EQ(r.doc.refSystem, "");
  EXPECT_EQ(r.doc.refUnits, "");
  EXPECT_EQ(r.doc.maxX.value, 0);
  EXPECT_EQ(r.doc.cellWidth.value, 0);
  EXPECT_EQ(r.doc.posnError, std::nullopt);
  EXPECT_EQ(r.doc.resolution, std::nullopt);
  EXPECT_EQ(r.doc.valueUnits, "");
  EXPECT_EQ(r.doc.valueError, std::nullopt);
  EXPECT_EQ(r.doc.flagValue, std::nullopt);
  EXPECT_EQ(r.doc.legendCats, 0);

  // A count of categories that the file does not hold.
  r = readBytes(firstLines(whole, 22));
  EXPECT_EQ(r.doc.legendCats, 2);
  EXPECT_EQ(r.doc.categoryNames[0], "low");
  EXPECT_EQ(r.doc.categoryNames[1], "");

  // The last line without its line end, and a Ctrl+Z that ends the text in the middle of a line.
  r = readBytes(whole.substr(0, whole.size() - 2));
  EXPECT_EQ(r.doc.categoryNames[1], "high");
  std::string cut = firstLines(whole, 16) + "value units : ft\x1a" + whole.substr(firstLines(whole, 17).size());
  r = readBytes(cut);
  EXPECT_EQ(r.doc.valueUnits, "ft");
  EXPECT_EQ(r.doc.valueError, std::nullopt);
  EXPECT_EQ(r.doc.legendCats, 0);
  EXPECT_EQ(r.doc.categoryNames[0], "");
}

TEST(DocReader, TheCellSizeIsTheExtentOverTheCount) {
  struct Case {
    std::string columns, rows, minX, maxX, minY, maxY;
    RealNum cellWidth, cellHeight;
  };
  // The sign is kept, whether it comes from swapped corners, (0 - 120) / 4 = -30, or from a
  // negative count, 120 / -4 = -30. The third and the seventh are divided as RealNum, so that the
  // expected values are rounded by the same arithmetic.
  for (const Case& c : std::initializer_list<Case>{
           {"4", "3", "0", "120", "0", "90", RealNum{30}, RealNum{30}},
           {"3", "7", "0", "1", "-1", "0", RealNum{1} / RealNum{3}, RealNum{1} / RealNum{7}},
           {"4", "3", "120", "0", "90", "0", RealNum{-30}, RealNum{-30}},
           {"-4", "-3", "0", "120", "0", "90", RealNum{-30}, RealNum{-30}},
           {"4", "3", "5", "5", "5", "5", RealNum{}, RealNum{}},
       }) {
    DocValues v;
    v.columns = c.columns;
    v.rows = c.rows;
    v.minX = c.minX;
    v.maxX = c.maxX;
    v.minY = c.minY;
    v.maxY = c.maxY;
    ReadResult r = readBytes(documentationFile(v));
    EXPECT_EQ(r.doc.cellWidth, c.cellWidth) << c.columns << " columns from " << c.minX << " to " << c.maxX;
    EXPECT_EQ(r.doc.cellHeight, c.cellHeight) << c.rows << " rows from " << c.minY << " to " << c.maxY;
  }
}

TEST(DocReader, TheTypeWordsDecideTheCodesAndTheRefusals) {
  struct Case {
    std::string dataType, fileType;
    std::string refusal;  // empty when the raster is accepted
    int16_t dataTypeCode;
  };
  // The words are matched exactly: a capital letter or a trailing blank is enough for a refusal.
  // The data type is cut at 14 characters, hence "integer two by", and is judged before the file
  // type, so "word" with "ascii" names the word type. A word outside the known four gets the code
  // 999.
  for (const Case& c : std::initializer_list<Case>{
           {"integer", "binary", "", 0},
           {"real", "binary", "Error : The real data type is not supported by this module", 1},
           {"byte", "binary", "Error : The byte data type is not supported by this module", 2},
           {"word", "ascii", "Error : The word data type is not supported by this module", 3},
           {"Integer", "binary", "Error : The Integer data type is not supported by this module", 999},
           {"integer two bytes", "binary", "Error : The integer two by data type is not supported by this module", 999},
           {"integer", "ascii", "Error : The ascii file type is not supported by this module", 0},
           {"integer", "packed binary", "Error : The packed binary file type is not supported by this module", 0},
           {"integer", "binary ", "Error : The binary  file type is not supported by this module", 0},
       }) {
    DocValues v;
    v.dataType = c.dataType;
    v.fileType = c.fileType;
    ReadResult r = readBytes(documentationFile(v));
    EXPECT_EQ(r.refusal, c.refusal.empty() ? Refusal{} : Refusal{c.refusal}) << c.dataType << "/" << c.fileType;
    EXPECT_EQ(r.doc.dataType, c.dataTypeCode) << c.dataType;
  }
}

TEST(DocReader, ANumberLineThatHoldsNoNumberEndsTheRunWith106) {
  struct Case {
    std::string name;
    std::string bytes;
    int code;
  };
  DocValues v;
  // Each use starts from fresh default values and changes one of them, so the code that comes back
  // belongs to that change.
  auto with = [](auto change) {
    DocValues values;
    change(values);
    return documentationFile(values);
  };
  std::string whole = documentationFile(v);
  // A number line left empty in the middle of the file meets the next label and gives 106, while a
  // label alone at the end of the file reads as zero. Counts that are zero, written so or missing
  // through an early end, fail later, when the extent is divided by them. 2147483648 is one more
  // than a signed 32-bit integer holds.
  for (const Case& c : std::initializer_list<Case>{
           {"an empty columns line: the rows label arrives", with([](DocValues& d) { d.columns = ""; }), 106},
           {"columns with a point", with([](DocValues& d) { d.columns = "4.0"; }), 106},
           {"columns 2147483648", with([](DocValues& d) { d.columns = "2147483648"; }), 106},
           {"an empty real line: the next label arrives", with([](DocValues& d) { d.unitDist = ""; }), 106},
           {"a real with a comma", with([](DocValues& d) { d.maxY = "90,0"; }), 106},
           {"a minimum value that is a word", with([](DocValues& d) { d.minValue = "unknown"; }), 106},
           {"a legend count with letters", with([](DocValues& d) { d.legendCats = "2x"; }), 106},
           {"the rows line missing", firstLines(whole, 4) + whole.substr(firstLines(whole, 5).size()), 106},
           {"0 columns", with([](DocValues& d) { d.columns = "0"; }), DivisionByZero},
           {"0 rows", with([](DocValues& d) { d.rows = "0"; }), DivisionByZero},
           {"a file that ends after its file type", firstLines(whole, 3), DivisionByZero},
           {"a file that ends after its columns", firstLines(whole, 4), DivisionByZero},
           {"the last line a label alone", firstLines(whole, 20) + "legend cats : ", 0},
       }) {
    EXPECT_EQ(runtimeErrorOf(c.bytes), c.code) << c.name;
  }
}

TEST(DocReader, AMissingFileFailsWithTheCodeOfTheOpen) {
  TempFolder folder;
  struct Case {
    std::string folder;
    int code;
  };
  // The first folder exists but holds no "dem.doc"; the second was not created. The two must give
  // different codes.
  for (const Case& c : std::initializer_list<Case>{
           {folder.path().string() + "/", FileNotFound},
           {folder.path().string() + "/missing/", FolderNotFound},
       }) {
    GisEnvironment environment{"", c.folder, ".img", ".doc"};
    RasterDoc doc;
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(readDocumentation(environment, "dem", doc).failure, (Failure{c.code, Operation::OpenFile}))
        << c.folder;
  }
}

}  // namespace
}  // namespace leemap
