#pragma once
// The console: standard input and output. Every line written ends with LF and is shown at once;
// a prompt is shown before its answer is read. Standard input is read as the console's typed
// lines, each LF or CR LF standing for the console's CR LF line end.
//
// A failed console write ends the run: as a break-off when the console has gone away, with the
// runtime error report when the output could not be stored. An answer that meets the end of the
// input or a Ctrl+Z before its first character means the console was closed: a break-off.

#include <string>
#include <string_view>

#include "numeric/real_num.h"

namespace leemap {

void writeConsoleLine(std::string_view text);
void writeConsolePrompt(std::string_view text);

/// The first `maxLength` characters of the next typed line; the rest of the line is discarded.
std::string readTextAnswer(int maxLength);

/// A number typed after any blanks and empty lines; the rest of its line is discarded. An answer
/// that is not a number ends the run with code 106.
RealNum readNumberAnswer();

/// Drops console text not yet shown (used when the run ends with a failure of its own).
void discardConsoleOutput();

/// Makes the console read and write other descriptors than standard input and output, from a
/// fresh state (for running the program in process, as the fuzz targets do).
void attachConsole(int inputFd, int outputFd);

}  // namespace leemap
