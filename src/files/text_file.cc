/*
 * Buffers text input and output and applies the program's rules for line ends, Ctrl+Z and numbers.
 * On input, refill fetches blocks, peekRaw and takeRaw hand out their characters, and peekChar
 * adds the stops for Ctrl+Z and a pending code that the public reads rely on. On output, text
 * gathers in the writer's buffer until flushText passes it to the file. A writer has to be flushed
 * or closed with closeText, since destroying it drops whatever is still buffered.
 */
#include "files/text_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "numeric/error_codes.h"
#include "numeric/number_forms.h"

namespace leemap {
namespace {

constexpr size_t WriteBufferSize = 4096;

/// Fills the reader's buffer; false at the end of the input or on a failure.
bool refill(TextReader& reader) {
  if (reader.atEnd || reader.pendingCode != 0) return false;
  // One read: on the console it gives the line typed, without waiting for the next.
  ssize_t got = -1;
  // With a byte limit of 5000, a first read that fills the buffer takes 4096 bytes and leaves room
  // for 904 in the next.
  size_t room = std::min(reader.buffer.size(), reader.byteLimit - reader.bytesRead);
  if (reader.file.isOpen() && room > 0) {
    do {
      got = ::read(reader.file.fd(), reader.buffer.data(), room);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      reader.hostError = errno;
      reader.pendingCode = errno == EISDIR ? AccessDenied : ReadPastEnd;
      return false;
    }
  }
  reader.position = 0;
  // `got` is still -1 when no file is open or the limit is used up; both end the text without a
  // code.
  reader.length = got > 0 ? static_cast<size_t>(got) : 0;
  reader.bytesRead += reader.length;
  reader.atEnd = reader.length == 0;
  return !reader.atEnd;
}

/// The next raw character of the source, taken; -1 at the end. On the console an LF that does
/// not follow a CR is handed out as CR, then LF.
int takeRaw(TextReader& reader) {
  if (reader.lineFeedOwed) {
    reader.lineFeedOwed = false;
    return LineFeed;
  }
  if (reader.position == reader.length && !refill(reader)) return -1;
  auto c = static_cast<unsigned char>(reader.buffer[reader.position]);
  // A lone LF becomes CR, LF, and two in a row become CR, LF, CR, LF; a CR LF already in the input
  // passes unchanged.
  if (reader.console && c == LineFeed && !reader.lastByteWasCr) {
    // Hand out the CR now and owe the LF; the byte stays consumed.
    ++reader.position;
    reader.lastByteWasCr = false;
    reader.lineFeedOwed = true;
    return CarriageReturn;
  }
  ++reader.position;
  reader.lastByteWasCr = c == CarriageReturn;
  return c;
}

/// The character that takeRaw would give next, without taking it.
int peekRaw(TextReader& reader) {
  if (reader.lineFeedOwed) return LineFeed;
  if (reader.position == reader.length && !refill(reader)) return -1;
  auto c = static_cast<unsigned char>(reader.buffer[reader.position]);
  // This condition has to match the one in takeRaw, because callers decide on the peeked character
  // and then take it.
  if (reader.console && c == LineFeed && !reader.lastByteWasCr) return CarriageReturn;
  return c;
}

/// The token of a number: the characters above 32 that follow, at most `maxLength`.
std::string readNumberToken(TextReader& reader, size_t maxLength) {
  skipNumberSpace(reader);
  std::string token;
  // A longer run is split: with a limit of 32, a run of 40 characters leaves its last 8 for the
  // next read.
  while (token.size() < maxLength) {
    int c = peekChar(reader);
    if (c == EndOfText || c <= ' ') break;
    token.push_back(static_cast<char>(takeRaw(reader)));
  }
  return token;
}

}  // namespace

void openTextForReading(TextReader& reader, std::string_view programPath) {
  OpenedFile opened = openInputFile(programPath);
  reader.file = std::move(opened.file);
  reader.pendingCode = opened.code;
}

void attachConsoleInput(TextReader& reader, int fd) {
  // The reader now owns the descriptor and closes it when its handle goes away.
  reader.file = FileHandle(fd);
  reader.console = true;
}

int peekChar(TextReader& reader) {
  if (reader.pendingCode != 0) return EndOfText;
  int c = peekRaw(reader);
  // The Ctrl+Z is not taken, so each later peek meets it again and the text stays ended.
  return c < 0 || c == CtrlZ ? EndOfText : c;
}

std::string readBoundedText(TextReader& reader, int maxLength) {
  std::string text;
  while (static_cast<int>(text.size()) < maxLength) {
    int c = peekChar(reader);
    if (c == EndOfText || c == CarriageReturn) break;
    text.push_back(static_cast<char>(takeRaw(reader)));
  }
  return text;
}

void skipToNextLine(TextReader& reader) {
  while (true) {
    int c = peekChar(reader);
    if (c == EndOfText) return;
    takeRaw(reader);
    if (c == CarriageReturn) break;
  }
  // After a lone console LF, the owed LF answers this peek, so it does not wait for another typed
  // line.
  if (peekChar(reader) == LineFeed) takeRaw(reader);
}

void skipNumberSpace(TextReader& reader) {
  while (true) {
    int c = peekChar(reader);
    // EndOfText is -1 and so not above a space; without its own test the loop would never end.
    if (c == EndOfText || c > ' ') return;
    takeRaw(reader);
  }
}

int32_t readLongInt(TextReader& reader) {
  std::string token = readNumberToken(reader, 32);
  if (token.empty()) return 0;
  std::optional<int32_t> value = parseIntegerForm(token);
  if (!value) {
    // The rejected token has already been taken, so once the code is cleared reading goes on
    // behind it.
    reader.pendingCode = InvalidNumericFormat;
    return 0;
  }
  return *value;
}

RealNum readRealNum(TextReader& reader) {
  std::string token = readNumberToken(reader, 64);
  if (token.empty()) return RealNum{};
  RealConversion value = parseRealForm(token);
  if (value.failPosition != 0) {
    reader.pendingCode = InvalidNumericFormat;
    return RealNum{};
  }
  return value.value;
}

void closeText(TextReader& reader) {
  // With a code pending the file is not closed here; that is left to the handle's destructor.
  if (reader.pendingCode != 0) return;
  reader.pendingCode = closeFile(reader.file, false);
}

void createTextForWriting(TextWriter& writer, std::string_view programPath) {
  OpenedFile created = createFile(programPath);
  writer.file = std::move(created.file);
  writer.pendingCode = created.code;
}

void attachConsoleOutput(TextWriter& writer, int fd) {
  writer.file = FileHandle(fd);
  writer.lineEnd = "\n";
}

void writeText(TextWriter& writer, std::string_view text, int width) {
  if (writer.pendingCode != 0) return;
  // Padding goes on the left: "ab" at width 5 becomes three spaces and "ab". A text longer than
  // the width is written whole.
  if (width > static_cast<int>(text.size())) writer.buffer.append(static_cast<size_t>(width) - text.size(), ' ');
  writer.buffer.append(text);
  if (writer.buffer.size() >= WriteBufferSize) flushText(writer);
}

void writeLongInt(TextWriter& writer, int32_t n, int width) { writeText(writer, longIntText(n, width)); }

void writeRealNum(TextWriter& writer, RealNum x, int width, int decimals) {
  writeText(writer, alignRight(fixedForm(x, decimals), width));
}

void endLine(TextWriter& writer) { writeText(writer, writer.lineEnd); }

void flushText(TextWriter& writer) {
  if (writer.pendingCode != 0 || writer.buffer.empty()) return;
  if (!writer.file.isOpen()) {
    writer.pendingCode = DiskFull;
    return;
  }
  // writeFully can fail on a write of 0 bytes, which sets no errno; clearing it first keeps an
  // older error out of `hostError`.
  errno = 0;
  writer.pendingCode = writeFully(writer.file.fd(), writer.buffer.data(), writer.buffer.size());
  if (writer.pendingCode != 0) writer.hostError = errno;
  // The buffer is emptied after a failure too, so the same text is not written again once the code
  // is cleared.
  writer.buffer.clear();
}

void closeText(TextWriter& writer) {
  flushText(writer);
  if (writer.pendingCode != 0) return;
  writer.pendingCode = closeFile(writer.file, true);
}

}  // namespace leemap
