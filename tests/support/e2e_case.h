#pragma once
// End-to-end cases: the files of a folder, the answers piped in, and what the run must show,
// end with and leave behind, byte for byte.

#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace leemap::testing {

struct FileBytes {
  std::string name;
  std::string bytes;
};

struct E2eCase {
  std::string name;
  std::vector<FileBytes> files;  // written into the folder before the run; must stay unchanged
  std::string answers;
  std::string out;               // the whole console output
  std::string err;               // the whole standard error; "at ....:...." matches any place
  int status = 0;
  std::vector<FileBytes> written;  // files the run must leave, with their bytes
  std::vector<std::string> absent;  // files the run must not leave
  RunLimits limits;
};

/// The report "Runtime error NNN at ....:...." with the place left open.
std::string reportOf(int code);

/// Runs the case in a fresh folder and checks everything it states.
void expectRun(const E2eCase& c);

/// The same, in a folder the caller prepared (its files as the case lists them).
RunResult expectRunIn(const TempFolder& folder, const E2eCase& c);

}  // namespace leemap::testing
