// The reading and writing rules of text files and the console.

#include "files/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "numeric/error_codes.h"
#include "support/temp_folder.h"

namespace leemap {
namespace {

using testing::TempFolder;

/// A reader over the given bytes, as a text file or as the console's input.
class TextOf {
 public:
  // The bytes go to a file named "text" in the fixture's own temporary folder first. The console
  // form then opens that file and hands over its descriptor, so the console's line rules can be
  // tested without a terminal.
  explicit TextOf(std::string_view bytes, bool console = false) {
    folder_.write("text", bytes);
    if (console) {
      attachConsoleInput(reader, open(folder_.file("text").c_str(), O_RDONLY));
    } else {
      openTextForReading(reader, folder_.file("text"));
    }
  }
  // Public, because the tests pass it to the reading functions, set its byteLimit and look at its
  // pendingCode.
  TextReader reader;

 private:
  // Declared after the reader, so it is constructed after it and destroyed before it.
  TempFolder folder_;
};

TEST(TextReading, BoundedTextStopsInFrontOfTheLineEnd) {
  TextOf text("0123456789\r\nnext\r\n");
  EXPECT_EQ(readBoundedText(text.reader, 14), "0123456789");
  // The read took the 10 characters of the line, under its limit of 14, and left the CR in place.
  // Getting past the line end is the work of skipToNextLine alone, so the next read gives ""
  // however often it is repeated.
  EXPECT_EQ(peekChar(text.reader), '\r');
  EXPECT_EQ(readBoundedText(text.reader, 14), "");  // a further read of the line starts at the CR
  skipToNextLine(text.reader);
  // A limit shorter than the line leaves the rest for the next read: 2 characters of "next" give
  // "ne", and the read after it goes on with "xt".
  EXPECT_EQ(readBoundedText(text.reader, 2), "ne");
  EXPECT_EQ(readBoundedText(text.reader, 14), "xt");
  EXPECT_EQ(text.reader.pendingCode, 0);
}

TEST(TextReading, OnlyACarriageReturnEndsALine) {
  // The lines are "ab LF cd", "ef", "gh", an empty one and "ij". The empty one lies between the
  // two CRs that follow "gh".
  TextOf text("ab\ncd\r\nef\rgh\r\r\nij");
  EXPECT_EQ(readBoundedText(text.reader, 10), "ab\ncd");  // an LF alone is an ordinary character
  skipToNextLine(text.reader);
  EXPECT_EQ(readBoundedText(text.reader, 10), "ef");
  skipToNextLine(text.reader);  // a CR without an LF ends the line too
  EXPECT_EQ(readBoundedText(text.reader, 10), "gh");
  skipToNextLine(text.reader);
  EXPECT_EQ(readBoundedText(text.reader, 10), "");  // the LF belongs to the second CR
  skipToNextLine(text.reader);
  EXPECT_EQ(readBoundedText(text.reader, 10), "ij");
  skipToNextLine(text.reader);  // at the end of the input: no failure
  EXPECT_EQ(readBoundedText(text.reader, 10), "");
  EXPECT_EQ(text.reader.pendingCode, 0);
}

TEST(TextReading, CtrlZEndsTheReadableText) {
  // The literal is split after \x1a because a hex escape takes in every hex digit that follows,
  // and c and d are hex digits.
  TextOf text("ab\x1a" "cd\r\n42\r\n");
  EXPECT_EQ(readBoundedText(text.reader, 10), "ab");
  // Skipping the line does not lead past the Ctrl+Z. The 42 on the next line is therefore out of
  // reach, and the number reads below give 0 without a code, as at the end of a file.
  skipToNextLine(text.reader);
  EXPECT_EQ(readBoundedText(text.reader, 10), "");
  EXPECT_EQ(readLongInt(text.reader), 0);
  EXPECT_EQ(readRealNum(text.reader).value, 0);
  EXPECT_EQ(peekChar(text.reader), EndOfText);
  EXPECT_EQ(text.reader.pendingCode, 0);
}

TEST(TextReading, NumbersPassOverBlanksAndLineEndsAndEndInFrontOfABlank) {
  TextOf text("  42  \r\n\r\n\t 7 rest\r\n-3.5E2\r\n");
  EXPECT_EQ(readLongInt(text.reader), 42);
  EXPECT_EQ(readLongInt(text.reader), 7);  // across the empty line and the tab
  // The 7 ended in front of its blank, so the blank is still there as the first character of the
  // rest.
  EXPECT_EQ(readBoundedText(text.reader, 10), " rest");
  skipToNextLine(text.reader);
  EXPECT_EQ(readRealNum(text.reader).value, -350);
  EXPECT_EQ(readLongInt(text.reader), 0);  // the end: 0 and no code
  EXPECT_EQ(text.reader.pendingCode, 0);
}

TEST(TextReading, ANumberTokenOfAnotherFormLeaves106) {
  struct Case {
    const char* text;
    bool real;
  };
  // The flag picks the reader, because the forms differ: "4.0" fails as an integer although it is
  // a well-formed real. "1e64" has the form of a real and still leaves the code.
  for (const Case& c : std::initializer_list<Case>{
           {"42abc", false}, {"4.0", false}, {"rows", false}, {"1e64", true}, {"1,5", true}, {"12.5m", true}}) {
    TextOf text(c.text);
    // A failed read gives 0, the same as a read at the end of the text. Only the pending code
    // tells the two apart, so both are checked.
    EXPECT_EQ(c.real ? readRealNum(text.reader).value : readLongInt(text.reader), 0) << c.text;
    EXPECT_EQ(text.reader.pendingCode, InvalidNumericFormat) << c.text;
    // While the code is pending, reads do nothing.
    EXPECT_EQ(readBoundedText(text.reader, 5), "");
  }
}

TEST(TextReading, RealTokensOfTheForm) {
  // A point alone counts as 0. An exponent far too small gives 0 with no code, unlike the far too
  // large 1e64 of the test above.
  for (auto [textBytes, value] : std::initializer_list<std::pair<const char*, double>>{
           {".", 0}, {"1e-60", 0}, {"45\r\n", 45}, {"\r\n\r\n45", 45}, {"+2.5e+01", 25}}) {
    TextOf text(textBytes);
    EXPECT_EQ(readRealNum(text.reader).value, value) << textBytes;
    EXPECT_EQ(text.reader.pendingCode, 0) << textBytes;
  }
}

TEST(TextReading, ATokenIsAtMostItsLimitAndTheRestStaysUnread) {
  // Leading zeros make the limit visible. Of the 34 characters the first read takes 32 and gives
  // 0, and the second finds "17". A reader without a limit would give 17 at once.
  TextOf text(std::string(32, '0') + "17");
  EXPECT_EQ(readLongInt(text.reader), 0);  // 32 zeros
  EXPECT_EQ(readLongInt(text.reader), 17);
  // Real tokens have the longer limit of 64 characters: 64 zeros give 0, and the 5 behind them is
  // a token of its own.
  TextOf real(std::string(64, '0') + "5");
  EXPECT_EQ(readRealNum(real.reader).value, 0);
  EXPECT_EQ(readRealNum(real.reader).value, 5);
}

TEST(TextReading, AnEmptyFileGivesEmptyValues) {
  TextOf text("");
  EXPECT_EQ(readBoundedText(text.reader, 66), "");
  skipToNextLine(text.reader);
  EXPECT_EQ(readLongInt(text.reader), 0);
  EXPECT_EQ(readRealNum(text.reader).value, 0);
  EXPECT_EQ(text.reader.pendingCode, 0);
}

TEST(TextReading, ABytesLimitEndsTheTextAsTheEndOfTheFileWould) {
  // The limit falls inside a read block and inside a line: the text ends there, with no failure.
  std::string line(5000, 'a');
  // Each limit is below the 5000 characters of the first line, so the length of the text read must
  // equal the limit. 0 ends the text before its first byte, and 4100 lies just beyond the multiple
  // 4096.
  for (size_t limit : {size_t{0}, size_t{3}, size_t{4096}, size_t{4100}}) {
    TextOf text(line + "\r\nnext\r\n");
    // Set after the opening and before the first read, so that it holds for the text from its
    // first byte.
    text.reader.byteLimit = limit;
    EXPECT_EQ(readBoundedText(text.reader, 10000).size(), limit) << limit;
    skipToNextLine(text.reader);
    EXPECT_EQ(readBoundedText(text.reader, 10), "") << limit;
    EXPECT_EQ(peekChar(text.reader), EndOfText) << limit;
    EXPECT_EQ(text.reader.pendingCode, 0) << limit;
  }
  // A limit beyond the text reads it all.
  TextOf text(line + "\r\nnext\r\n");
  // The text has 5000 + 2 + 4 + 2 = 5008 bytes, so the limit of 5010 is never reached.
  text.reader.byteLimit = line.size() + 10;
  EXPECT_EQ(readBoundedText(text.reader, 10000), line);
  skipToNextLine(text.reader);
  EXPECT_EQ(readBoundedText(text.reader, 10), "next");
}

TEST(TextReading, AfterAFailedOpenReadsGiveNothingAndTheCodeStays) {
  TempFolder folder;
  TextReader missing;
  openTextForReading(missing, folder.file("absent.doc"));
  EXPECT_EQ(missing.pendingCode, FileNotFound);
  EXPECT_EQ(readBoundedText(missing, 10), "");
  EXPECT_EQ(readLongInt(missing), 0);
  skipToNextLine(missing);
  EXPECT_EQ(missing.pendingCode, FileNotFound);

  TextReader noFolder;
  // Here a folder on the way is missing, not just the file, and the two cases have different
  // codes.
  openTextForReading(noFolder, folder.file("absent/file.doc"));
  EXPECT_EQ(noFolder.pendingCode, FolderNotFound);
  TextReader aFolder;
  // The path exists but names a folder, which gives a third code.
  openTextForReading(aFolder, folder.path().string());
  EXPECT_EQ(aFolder.pendingCode, AccessDenied);
  TextReader empty;
  openTextForReading(empty, "");
  EXPECT_EQ(empty.pendingCode, FileNotFound);
  TextReader withNul;
  // The NUL is added as a string of one character, since a literal appended as a C string would
  // stop in front of it and the name would hold no NUL.
  openTextForReading(withNul, folder.file("text") + std::string(1, '\0') + "x");
  EXPECT_EQ(withNul.pendingCode, FileNotFound);
}

TEST(ConsoleReading, AnLfAloneAndCrLfAreBothTheConsoleLineEnd) {
  TextOf text("first\nsecond\r\nthird\rfourth\n", true);
  EXPECT_EQ(readBoundedText(text.reader, 64), "first");
  // The console's LF shows up as a CR. That is why the reads that stop at a CR also stop at the
  // end of a console line.
  EXPECT_EQ(peekChar(text.reader), '\r');
  skipToNextLine(text.reader);
  EXPECT_EQ(readBoundedText(text.reader, 64), "second");
  skipToNextLine(text.reader);
  // A lone CR is taken as it stands, and a CR ends a line.
  EXPECT_EQ(readBoundedText(text.reader, 64), "third");
  skipToNextLine(text.reader);
  EXPECT_EQ(readBoundedText(text.reader, 64), "fourth");
  skipToNextLine(text.reader);
  EXPECT_EQ(peekChar(text.reader), EndOfText);
}

TEST(ConsoleReading, ANumberAfterEmptyLinesAndTheRestOfItsLineDiscarded) {
  TextOf text("\n\n  45 degrees\n12\n", true);
  EXPECT_EQ(readRealNum(text.reader).value, 45);
  // Needed before the next number: the read of 45 stopped in front of " degrees", and a number
  // read from there would meet a word and leave InvalidNumericFormat.
  skipToNextLine(text.reader);
  EXPECT_EQ(readRealNum(text.reader).value, 12);
}

TEST(TextWriting, NumbersAndTextsInTheirWidthsAndCrLfLineEnds) {
  TempFolder folder;
  TextWriter writer;
  createTextForWriting(writer, folder.file("out.doc"));
  writeText(writer, "abc");
  // A width pads on the left: "xy" in 4 gives two blanks and "xy", and 3000 in 6 gives two blanks
  // and the number. Without a width nothing is added, so -12 follows directly.
  writeText(writer, "xy", 4);
  writeLongInt(writer, 3000, 6);
  writeLongInt(writer, -12);
  endLine(writer);
  // With 7 decimals 30 takes 10 characters, more than its width of 9, and is written whole instead
  // of being cut. The 1 below takes 9 of its 11 and gets two blanks.
  writeRealNum(writer, RealNum{30}, 9, 7);
  writeRealNum(writer, RealNum{1}, 11, 7);
  endLine(writer);
  // Closed before the code is checked and the file is read back, so that the comparison sees the
  // finished file.
  closeText(writer);
  EXPECT_EQ(writer.pendingCode, 0);
  EXPECT_EQ(folder.read("out.doc"), "abc  xy  3000-12\r\n30.0000000  1.0000000\r\n");
}

TEST(TextWriting, CreatingInAMissingFolderOrOverAFolderFails) {
  TempFolder folder;
  TextWriter noFolder;
  createTextForWriting(noFolder, folder.file("absent/out.doc"));
  EXPECT_EQ(noFolder.pendingCode, FolderNotFound);
  writeText(noFolder, "nothing");  // does nothing while the code is pending
  EXPECT_EQ(noFolder.pendingCode, FolderNotFound);
  TextWriter overFolder;
  createTextForWriting(overFolder, folder.path().string());
  EXPECT_EQ(overFolder.pendingCode, AccessDenied);
}

}  // namespace
}  // namespace leemap
