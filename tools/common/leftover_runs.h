#pragma once
// The names that a run's temporary files take beside its output, and the removal of those that
// a run ended by SIGKILL (or the kernel's out-of-memory killer) could not remove itself. A run
// holds a lock on each of them while it lives; one whose lock is free belongs to no run.

#include <string>
#include <string_view>
#include <vector>

namespace leemap::tools {

/// The private folder of a run: this prefix and six letters or digits.
inline constexpr std::string_view RunFolderPrefix = ".leemap-";
/// The folder of an output's new files within it, each under the name it is to have.
inline constexpr std::string_view NewFilesFolder = "new";

/// The lock file of an output's name: ".leemap-NAME.lock", a name too long for the file system
/// shortened with a checksum of the whole.
std::string lockName(const std::string& outputName);

/// Removes from `folder` ("" for the current folder) every private folder of a run, and every
/// lock file of a name, that the user owns and whose lock is free, with a note for each naming
/// what it held. Anything else there, and what another run still holds, is left as it is.
void removeLeftoverRuns(const std::string& folder, std::vector<std::string>& notes);

}  // namespace leemap::tools
