#pragma once
// Outputs that never destroy what stands at their names before they are complete, and that
// write nowhere but at those names. An output is written in a private folder of its own beside
// its target, under the very names it is to have, and its files are renamed over those names
// only when all of them are complete. A rename replaces the directory entry: a link standing at
// a name is replaced as a link, and the file it leads to is never opened for writing.
//
//   std::optional<OutputLock> lock = OutputLock::take("out/map.tif", problem);  // another run's?
//   std::optional<OutputTarget> target = outputTarget("out/map.tif", problem);  // what stands there
//   ... refuse an input standing there, or an existing file without the option that replaces it ...
//   std::optional<PendingFileSet> set = PendingFileSet::create(std::move(*lock), notes, problem);
//   ... GDAL writes set->temporaryPath(), or the tool set->writeFile("map.tif", ...) ...
//   if (!set->commit({replace, "--overwrite", inputs}, notes, problem)) ...
//
// The files of a run in the output's folder:
//
//   out/.leemap-map.tif.lock              the lock of the name map.tif, from the first check of
//                                         what stands there to the last rename
//   out/.leemap-Q3x9Zk/                   the run's private folder, locked while the run lives
//   out/.leemap-Q3x9Zk/new/map.tif        temporaryPath(): the output, and each side file that
//   out/.leemap-Q3x9Zk/new/map.tif.aux.xml  its writer names after it (map.hdr, ...): on commit,
//                                         new/NAME becomes out/NAME, the output itself last
//   out/.leemap-Q3x9Zk/planes             a workPath(), never moved into place
//
// A run that fails, or is broken off (common/break_off.h), removes its folder and its lock file.
// The folder and lock file of a run that nothing could stop in time (SIGKILL, the kernel's
// out-of-memory killer) are removed by the next run in that folder, which finds their locks free.
// The process must not change its current folder while outputs are pending, since their paths
// may be relative to it.

#include <sys/types.h>

#include <functional>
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

/// What stands at an output's name.
struct OutputTarget {
  std::string path;                  // as given
  bool exists = false;               // a regular file or a symbolic link stands there
  bool link = false;                 // a symbolic link, replaced as a link
  std::optional<FileIdentity> file;  // the file standing there, or the one the link leads to
  mode_t permissions = 0;            // a regular file's permission bits, given to the file replacing it
};

/// What stands at `path` itself, a link not followed: nothing, a regular file the user may write,
/// or a link (to anything, or to nothing). Anything else (a folder, a device, a FIFO, a file the
/// user may not write) gives nothing and a reason naming `path`.
std::optional<OutputTarget> outputTarget(const std::string& path, std::string& problem);

/// The first of `inputs` that is the file standing at the target, or the one its link leads to.
std::optional<std::string> inputAtTarget(const OutputTarget& target, const std::vector<std::string>& inputs);

/// What the files of an output may replace.
struct ReplaceRules {
  bool replace = false;             // an existing file or link
  std::string_view option;          // the option that lets them, named when they may not
  std::vector<std::string> inputs;  // never replaced, under any name
};

/// The lock of an output's name: the file ".leemap-NAME.lock" beside it, held with flock from the
/// check of what stands at the name to the output's last rename, so that two runs to one name
/// never leave files of both. Released when it goes away, its file removed first.
class OutputLock {
 public:
  /// Takes the lock of `path`'s name. A name where no output may stand (a folder, a device, ...)
  /// is refused as outputTarget refuses it, before anything is made. Nothing and a reason when
  /// another run holds the lock (a run never waits for another) or it cannot be made.
  static std::optional<OutputLock> take(const std::string& path, std::string& problem);

  OutputLock(OutputLock&& other) noexcept;
  OutputLock& operator=(OutputLock&& other) noexcept;
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
  ~OutputLock();

  /// The output's path, as given.
  const std::string& path() const { return path_; }
  /// Removes the lock file and lets the lock go.
  void release() noexcept;

 private:
  OutputLock() = default;

  std::string path_;
  std::string lockPath_;
  int fd_ = -1;
  int place_ = -1;  // its place among the paths a break-off removes
};

/// The files of one output: the files a tool writes itself, and those that its writer (GDAL)
/// adds after the output's name. Each goes to the output's folder under its own name on commit;
/// a set that goes away uncommitted, or is broken off, removes its private folder with everything
/// in it, and nothing else.
class PendingFileSet {
 public:
  /// Makes the run's private folder beside the output whose name `lock` holds, after removing
  /// the folders and lock files that runs ended by SIGKILL left there (a note for each in `notes`).
  /// Nothing and a reason when the folder cannot be made.
  static std::optional<PendingFileSet> create(OutputLock lock, std::vector<std::string>& notes, std::string& problem);

  PendingFileSet(PendingFileSet&& other) noexcept;
  PendingFileSet& operator=(PendingFileSet&& other) noexcept;
  PendingFileSet(const PendingFileSet&) = delete;
  PendingFileSet& operator=(const PendingFileSet&) = delete;
  ~PendingFileSet();

  /// The output's path, as given.
  const std::string& target() const { return lock_.path(); }
  /// The output's name, without its folder.
  std::string outputName() const;
  /// The path the writer writes the output under: the output's own name in the set's folder.
  const std::string& temporaryPath() const { return temporaryPath_; }
  /// A path for a work file of the writer's, removed with the set.
  std::string workPath(std::string_view name) const;

  /// Writes the file of the set that becomes `name` in the output's folder, through `write` on
  /// its descriptor (open for writing, closed afterwards). False and a reason naming the file
  /// when it cannot be made, `write` fails, or it cannot be closed.
  bool writeFile(std::string_view name, const std::function<bool(int fd, std::string& problem)>& write,
                 std::string& problem);

  /// Moves the files into place, with the break-off signals held back meanwhile: the side files
  /// first, then the files the tool wrote, the output last, each flushed to the disk first and
  /// given the permissions of the regular file it replaces. Before anything moves, what stands at
  /// each name is checked again: it must be nothing, a regular file the user may write or a link,
  /// none of the `rules`' inputs, and nothing unless they replace. A regular side file named after
  /// the output (map.tif.aux.xml) while no output stands there is left from an output removed
  /// since, and is replaced with a note. False and a reason when a check or a step fails; the
  /// files are then removed and the names left as they were. The lock is released either way.
  bool commit(const ReplaceRules& rules, std::vector<std::string>& notes, std::string& problem);

  /// Removes the files now, as going away uncommitted does, and releases the lock.
  void discard() noexcept;

 private:
  explicit PendingFileSet(OutputLock lock) : lock_(std::move(lock)) {}

  OutputLock lock_;
  std::string folder_;                // the private folder's path
  std::string temporaryPath_;
  std::vector<std::string> written_;  // the names of the files the tool wrote itself
  int folderFd_ = -1;                 // open, and locked, while the set is pending
  int place_ = -1;                    // its place among the paths a break-off removes
};

/// Writes every byte to the descriptor at its position; false and a reason when the file system
/// takes fewer (a full disk, a file-size limit).
bool writeAll(int fd, std::string_view bytes, std::string& problem);

}  // namespace leemap::tools
