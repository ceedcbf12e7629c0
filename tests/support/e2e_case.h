#pragma once
// End-to-end cases: the files of a folder, the answers piped in, and what the run must show,
// end with and leave behind, byte for byte.

#include <map>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace leemap::testing {

struct FileBytes {
  std::string name;
  std::string bytes;
};

/// A name made in the folder beside the files before the run: a link or a named pipe.
struct FolderEntry {
  enum Kind { SymbolicLink, HardLink, NamedPipe };
  Kind kind;
  std::string name;
  std::string target;  // what a symbolic link holds, or the file a hard link shares; none for a pipe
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
  std::vector<FolderEntry> entries;  // made after the files; must stay as they are
};

/// The report "Runtime error NNN at ....:...." with the place left open.
std::string reportOf(int code);

/// Runs the case in a fresh folder and checks everything it states.
void expectRun(const E2eCase& c);

/// Writes the case's files into the folder and makes its entries.
void prepareFolder(const TempFolder& folder, const E2eCase& c);

/// The same as expectRun, in a folder the caller prepared (its files as the case lists them).
/// Everything that stood in the folder before the run and that the case does not list as written
/// or absent must stand unchanged after it: files byte for byte, links with their targets.
RunResult expectRunIn(const TempFolder& folder, const E2eCase& c);

/// Every name under the folder with what it is: a file and its bytes' checksum, a link and its
/// target, a folder, a pipe.
std::map<std::string, std::string> folderContents(const TempFolder& folder);

}  // namespace leemap::testing
