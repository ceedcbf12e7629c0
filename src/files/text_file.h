#pragma once
// Text files and the console, read and written by the program's text rules.
//
// Reading: a line ends at a CR; an LF right after a CR belongs to the line end, an LF anywhere
// else is an ordinary character. A Ctrl+Z ends the readable text: no read passes it. Reading
// beyond the end gives an empty text or 0 and sets no code.
//
// The pending code: every operation leaves 0 or a failure code, which stays pending until the
// caller tests it; while it is pending, every read and write does nothing, and a read gives an
// empty text or 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/host_files.h"
#include "numeric/real_num.h"

namespace leemap {

inline constexpr char CarriageReturn = '\r';
inline constexpr char LineFeed = '\n';
inline constexpr char CtrlZ = 26;
/// What peeking gives where no read can go on: the end of the input, or a Ctrl+Z.
inline constexpr int EndOfText = -1;

struct TextReader {
  FileHandle file;
  bool console = false;  // an LF alone stands for the console's CR LF line end
  int pendingCode = 0;
  int hostError = 0;  // the errno of the failed read behind a pending code
  // The most bytes read from the source: beyond them the text ends, as at the end of the file.
  size_t byteLimit = SIZE_MAX;
  size_t bytesRead = 0;
  bool atEnd = false;
  bool lastByteWasCr = false;
  bool lineFeedOwed = false;  // the LF of a console line end whose CR has been handed out
  size_t position = 0;
  size_t length = 0;
  std::array<char, 4096> buffer{};
};

/// Opens a text file for reading only, refusing anything but a regular file (openInputFile); a
/// failure stays pending on the reader.
void openTextForReading(TextReader& reader, std::string_view programPath);

/// Reads the console's typed lines from a descriptor (standard input).
void attachConsoleInput(TextReader& reader, int fd);

/// The next character (0 to 255), or EndOfText. Nothing is taken.
int peekChar(TextReader& reader);

/// Up to `maxLength` characters, stopping in front of a CR, a Ctrl+Z or the end.
std::string readBoundedText(TextReader& reader, int maxLength);

/// Passes over the characters up to and including the next CR and one LF directly after it.
void skipToNextLine(TextReader& reader);

/// Passes over every character from 0 to 32 except Ctrl+Z, across line ends.
void skipNumberSpace(TextReader& reader);

/// A number in the integer form; 0 for an empty token, 0 and code 106 for a token of another form.
int32_t readLongInt(TextReader& reader);

/// A number in the real form; 0 for an empty token, 0 and code 106 for a token of another form.
RealNum readRealNum(TextReader& reader);

/// Closes the file; a failure stays pending.
void closeText(TextReader& reader);

struct TextWriter {
  FileHandle file;
  std::string_view lineEnd = "\r\n";
  int pendingCode = 0;
  int hostError = 0;  // the errno of the failed write behind a pending code
  std::string buffer;
};

/// Creates a text file, replacing any file of that name; a failure stays pending.
void createTextForWriting(TextWriter& writer, std::string_view programPath);

/// Writes to the console through a descriptor (standard output), lines ending in LF.
void attachConsoleOutput(TextWriter& writer, int fd);

void writeText(TextWriter& writer, std::string_view text, int width = 0);
void writeLongInt(TextWriter& writer, int32_t n, int width = 0);
void writeRealNum(TextWriter& writer, RealNum x, int width, int decimals);
void endLine(TextWriter& writer);

/// Hands what has been written so far to the file system.
void flushText(TextWriter& writer);

/// Flushes and closes the file; a failure stays pending.
void closeText(TextWriter& writer);

}  // namespace leemap
