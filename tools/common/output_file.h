#pragma once
// Outputs that never destroy what stands at their target before they are complete. Each is
// written to a new file beside its target and renamed over the target only when it is whole;
// an output that fails, is abandoned or is broken off by SIGINT, SIGTERM or SIGHUP removes that
// new file and nothing else. An existing target is thus either replaced whole or left exactly
// as it was.
//
//   std::string problem;
//   std::optional<OutputTarget> target = resolveOutputTarget("out.png", problem);
//   if (!target) ...                                   // a folder, a device, a file not writable
//   if (auto input = inputAtTarget(*target, {"dem.img", "dem.doc"})) ...  // would overwrite it
//   std::optional<PendingOutput> output = PendingOutput::create(*target, problem);
//   if (!output || !output->write(bytes, problem) || !output->commit(problem)) ...
//
// Writers that open files by name (GDAL) write to temporaryPath() instead of fd(); files that
// such a writer makes beside it (an .aux.xml) are its caller's to avoid or remove. The process
// must not change its current folder while outputs are pending, since their paths may be
// relative to it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leemap::tools {

/// A file as the file system knows it: the same device and inode are the same file, whatever
/// names or links lead to it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// The identity of the file that `path` names, links followed; nothing when there is none.
std::optional<FileIdentity> fileIdentity(const std::string& path);

/// Where an output lands.
struct OutputTarget {
  std::string path;      // as given
  std::string resolved;  // links followed to the name of the file they lead to
  std::optional<FileIdentity> existing;  // the regular file standing there, if any
  mode_t permissions = 0;                // its permission bits, given to the file that replaces it
};

/// Follows the links of `path` to the file they name and checks what stands there: nothing, or
/// a regular file that the user may write. Anything else (a folder, a device, a FIFO, a file
/// the user may not write, a loop of links) gives nothing and a reason naming `path`.
std::optional<OutputTarget> resolveOutputTarget(const std::string& path, std::string& problem);

/// The first of `inputs` that is the very file standing at the target, or nothing.
std::optional<std::string> inputAtTarget(const OutputTarget& target, const std::vector<std::string>& inputs);

/// A new file beside its target, removed when it goes away unless it was committed.
class PendingOutput {
 public:
  /// Creates an empty file in the target's folder under a fresh hidden name (".NAME.XXXXXX",
  /// made with O_EXCL); nothing and a reason when it cannot.
  static std::optional<PendingOutput> create(const OutputTarget& target, std::string& problem);

  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();

  const OutputTarget& target() const { return target_; }
  /// The new file, open for writing at its start.
  int fd() const { return fd_; }
  const std::string& temporaryPath() const { return temporaryPath_; }

  /// Writes every byte at the current position; false and a reason when the file system takes
  /// fewer (a full disk, a file-size limit).
  bool write(std::string_view bytes, std::string& problem);

  /// Makes the new file the target: closed, flushed to the disk, given the permissions of the
  /// file it replaces and renamed over it. False and a reason when any step fails; the new file
  /// is then removed and the target left as it was.
  bool commit(std::string& problem);

  /// Removes the new file now, as going away uncommitted does.
  void discard() noexcept;

 private:
  PendingOutput() = default;
  bool finish(std::string& problem);
  bool moveIntoPlace(std::string& problem);
  friend bool commitAll(std::vector<PendingOutput>& outputs, std::string& problem);

  OutputTarget target_;
  std::string temporaryPath_;
  int fd_ = -1;
  int slot_ = -1;  // its place among the files that a break-off signal removes
};

/// Commits outputs that belong together only when all of them are complete: each is closed and
/// flushed first, and only then are they renamed into place, in their order. When any of them
/// cannot be finished, none is renamed and all are removed.
bool commitAll(std::vector<PendingOutput>& outputs, std::string& problem);

/// Removes every pending output's file. Async-signal-safe: a tool with a break-off handler of
/// its own calls it there. Where SIGINT, SIGTERM or SIGHUP have their default action, the first
/// PendingOutput installs a handler that does it and then ends the process by the same signal;
/// where SIGXFSZ has its default action, it is ignored, so that a write beyond a file-size
/// limit fails (and its file is removed) instead of ending the process.
void removePendingOutputs() noexcept;

}  // namespace leemap::tools
