#include "driver/console.h"

#include <unistd.h>

#include <cerrno>

#include "driver/run_end.h"
#include "files/text_file.h"

namespace leemap {
namespace {

struct Console {
  Console() { attach(STDIN_FILENO, STDOUT_FILENO); }
  ~Console() { detach(); }
  void attach(int inputFd, int outputFd) {
    detach();
    input = TextReader{};
    output = TextWriter{};
    attachConsoleInput(input, inputFd);
    attachConsoleOutput(output, outputFd);
  }
  // The descriptors belong to the process, not to the console.
  void detach() {
    input.file.release();
    output.file.release();
  }
  TextReader input;
  TextWriter output;
};

Console& console() {
  static Console instance;
  return instance;
}

/// A write refused for want of room is a failure of the run; any other means the console is gone.
bool outputCouldNotBeStored(int hostError) {
  return hostError == ENOSPC || hostError == EFBIG || hostError == EDQUOT;
}

void showConsoleOutput() {
  TextWriter& output = console().output;
  flushText(output);
  if (output.pendingCode == 0) return;
  if (outputCouldNotBeStored(output.hostError)) failRun({output.pendingCode, Operation::WriteConsole});
  breakOffRun();
}

/// Ends the run as a break-off when no answer can be read any more.
void requireAnswer() {
  TextReader& input = console().input;
  if (peekChar(input) == EndOfText) breakOffRun();
}

void testConsoleInput() {
  if (console().input.pendingCode != 0) breakOffRun();
}

}  // namespace

void writeConsoleLine(std::string_view text) {
  TextWriter& output = console().output;
  writeText(output, text);
  endLine(output);
  showConsoleOutput();
}

void writeConsolePrompt(std::string_view text) {
  writeText(console().output, text);
  showConsoleOutput();
}

std::string readTextAnswer(int maxLength) {
  TextReader& input = console().input;
  requireAnswer();
  std::string answer = readBoundedText(input, maxLength);
  testConsoleInput();
  skipToNextLine(input);
  testConsoleInput();
  return answer;
}

RealNum readNumberAnswer() {
  TextReader& input = console().input;
  skipNumberSpace(input);
  testConsoleInput();
  requireAnswer();
  RealNum answer = readRealNum(input);
  if (input.pendingCode == InvalidNumericFormat) failRun({InvalidNumericFormat, Operation::ReadNumber});
  testConsoleInput();
  skipToNextLine(input);
  testConsoleInput();
  return answer;
}

void discardConsoleOutput() { console().output.buffer.clear(); }

void attachConsole(int inputFd, int outputFd) { console().attach(inputFd, outputFd); }

}  // namespace leemap
