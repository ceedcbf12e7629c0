/*
 * Writes an output and its side files so that they replace older ones only once they are complete.
 * OutputLock::take claims the output's name against other runs; PendingFileSet::create takes over
 * that lock and makes a private, locked folder beside the output. New files gather in its inner
 * folder until commit checks their targets, flushes them and renames them into place. Both classes
 * own a descriptor and a registration for removal, so a move empties its source, and a set that
 * ends without a commit removes its files.
 */
#include "common/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/break_off.h"
#include "common/leftover_runs.h"

namespace leemap::tools {
namespace {

std::string reason() { return std::strerror(errno); }

// The slash stays on, so folder and name joined give the path again: out/dem.img splits into out/
// and dem.img, and dem.img into an empty folder and itself.
std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderText(const std::string& folder) { return folder.empty() ? std::string("the current folder") : folder; }

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

int closeRetryingNothing(int fd) {
  // A close that fails with EINTR has still released the descriptor on this system.
  int result = ::close(fd);
  return result != 0 && errno == EINTR ? 0 : result;
}

/// Whether the descriptor and the name `name` of the folder `folder` are the same entry, of the
/// kind `kind` (S_IFREG, S_IFDIR): a lock taken on a file that another run removed meanwhile
/// holds nothing.
bool stillNamed(int fd, int folder, const char* name, mode_t kind) {
  // Device and inode number together identify a file. The name is looked up without following a
  // link, so a link put in its place does not match.
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && (held.st_mode & S_IFMT) == kind &&
         ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

/// Makes a new file lasting before it replaces its target: a regular file, given the permissions
/// of the regular file it replaces, flushed to the disk. False with errno set when a step fails.
bool makeLasting(const std::string& path, const OutputTarget& target) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info {};
  // The comma expression sets errno for a file that is not regular, as the successful fstat gave
  // no error. Permissions are touched only where a regular file is replaced; otherwise the new
  // file keeps those it was made with.
  bool ready = ::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || (errno = EISDIR, false)) &&
               (!target.exists || target.link || (info.st_mode & 0777) == target.permissions ||
                ::fchmod(fd, target.permissions) == 0) &&
               ::fsync(fd) == 0;
  // The close may change errno, which the caller turns into its message.
  int error = errno;
  closeRetryingNothing(fd);
  errno = error;
  return ready;
}

/// Flushes a folder's entries to the disk: the renames made lasting. A folder that cannot be
/// flushed changes nothing for the run.
void flushFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    closeRetryingNothing(fd);
  }
}

/// The names in a folder, sorted; nothing when it cannot be read.
std::optional<std::vector<std::string>> namesIn(const std::string& folder) {
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(entries);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link and the file it leads to have one identity; a dangling link has
  // none.
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<OutputTarget> outputTarget(const std::string& path, std::string& problem) {
  if (path.empty()) {
    problem = "the output name is empty";
    return std::nullopt;
  }
  if (path.back() == '/') {
    problem = "cannot write " + path + ": it names a folder";
    return std::nullopt;
  }
  OutputTarget target;
  target.path = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return target;  // nothing stands there yet: made by the commit
    problem = "cannot write " + path + ": " + reason();
    return std::nullopt;
  }
  if (S_ISLNK(info.st_mode)) {
    // A rename replaces the link and not the file behind it, so a link is accepted wherever it
    // leads. The identity kept is that of the file behind it, which lets inputAtTarget recognise a
    // link to an input.
    target.exists = target.link = true;
    target.file = fileIdentity(path);
    return target;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = "cannot write " + path + ": it is " + kindOf(info.st_mode) + ", not a regular file";
    return std::nullopt;
  }
  // A rename asks for write access to the folder, not to the file, so a write-protected file has
  // to be refused here.
  if (::access(path.c_str(), W_OK) != 0) {
    problem = "cannot write " + path + ": " + reason();
    return std::nullopt;
  }
  target.exists = true;
  target.file = FileIdentity{info.st_dev, info.st_ino};
  target.permissions = info.st_mode & 0777;
  return target;
}

std::optional<std::string> inputAtTarget(const OutputTarget& target, const std::vector<std::string>& inputs) {
  // Two empty identities compare equal, so without this return a target that does not exist would
  // match an input that cannot be found.
  if (!target.file) return std::nullopt;
  for (const std::string& input : inputs) {
    if (fileIdentity(input) == target.file) return input;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The lock of an output's name.

std::optional<OutputLock> OutputLock::take(const std::string& path, std::string& problem) {
  if (!outputTarget(path, problem)) return std::nullopt;
  OutputLock lock;
  lock.path_ = path;
  std::string folder = folderOf(path), name = lockName(nameOf(path));
  lock.lockPath_ = folder + name;
  int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    problem = "cannot write " + path + ": cannot create a file in " + folderText(folder) + ": " + reason();
    return std::nullopt;
  }
  // A break-off between the making of the lock file and its registration would leave it behind.
  BreakOffsHeld held;
  for (int attempt = 0; attempt < 100 && lock.fd_ < 0; ++attempt) {
    int fd;
    do {
      // Without O_EXCL an existing lock file is opened too: the lock on it, not its presence,
      // tells whether another run is at work. O_NONBLOCK keeps the open from waiting on a FIFO of
      // that name.
      fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      problem = "cannot write " + path + ": cannot create a file in " + folderText(folder) + ": " + reason();
      break;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      problem = "cannot write " + path + ": its lock " + lock.lockPath_ + " is not a regular file";
      closeRetryingNothing(fd);
      break;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      problem = errno == EWOULDBLOCK ? path + " is being written by another run, which holds " + lock.lockPath_
                                     : "cannot write " + path + ": cannot lock " + lock.lockPath_ + ": " + reason();
      closeRetryingNothing(fd);
      break;
    }
    // A lock file removed by the run that held it, or by a run that found it left over, is
    // made anew.
    if (stillNamed(fd, folderFd, name.c_str(), S_IFREG)) {
      lock.fd_ = fd;
    } else {
      closeRetryingNothing(fd);
    }
  }
  closeRetryingNothing(folderFd);
  if (lock.fd_ < 0) {
    if (problem.empty()) problem = "cannot write " + path + ": its lock " + lock.lockPath_ + " keeps being removed";
    return std::nullopt;
  }
  // Registered while break-offs are still held, and only after the lock is won, so that a
  // break-off does not remove a file that another run holds.
  lock.place_ = armRemoval(lock.lockPath_, PendingKind::File);
  return lock;
}

OutputLock::OutputLock(OutputLock&& other) noexcept
    : path_(std::move(other.path_)), lockPath_(std::move(other.lockPath_)), fd_(other.fd_), place_(other.place_) {
  // A source with no descriptor releases nothing, so the lock file is unlinked once, by the new
  // owner.
  other.fd_ = -1;
  other.place_ = -1;
}

OutputLock& OutputLock::operator=(OutputLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    lockPath_ = std::move(other.lockPath_);
    fd_ = other.fd_;
    place_ = other.place_;
    other.fd_ = -1;
    other.place_ = -1;
  }
  return *this;
}

OutputLock::~OutputLock() { release(); }

void OutputLock::release() noexcept {
  // Lets release run again, from discard and then from the destructor, without a second unlink
  // that could hit another run's lock file of the same name.
  if (fd_ < 0) return;
  // Removed while it is held, so that a run waiting on this file finds it no longer named.
  ::unlink(lockPath_.c_str());
  disarmRemoval(place_);
  place_ = -1;
  closeRetryingNothing(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------------------------------------
// The set of an output's files.

std::optional<PendingFileSet> PendingFileSet::create(OutputLock lock, std::vector<std::string>& notes,
                                                     std::string& problem) {
  std::string folder = folderOf(lock.path());
  // Comes before this run's own folder is made. This output's lock file stands in the same place,
  // but its lock is held, so it is left alone.
  removeLeftoverRuns(folder, notes);
  PendingFileSet set(std::move(lock));
  for (int attempt = 0; attempt < 100 && set.folderFd_ < 0; ++attempt) {
    // mkdtemp fills in the six X in place, so the template is built afresh for each attempt; the
    // result has the form that removeLeftoverRuns looks for.
    std::string path = folder + std::string(RunFolderPrefix) + "XXXXXX";
    {
      BreakOffsHeld held;  // the folder is registered for removal as soon as it is made
      if (::mkdtemp(path.data()) == nullptr) {
        problem = "cannot write " + set.target() + ": cannot create a folder in " + folderText(folder) + ": " + reason();
        return std::nullopt;
      }
      set.place_ = armRemoval(path, PendingKind::Folder);
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Between its making and its lock, another run may take the folder for a leftover and
    // remove it: it is then no longer named, and a new one is made.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, AT_FDCWD, path.c_str(), S_IFDIR)) {
      set.folderFd_ = fd;
      set.folder_ = path;
      break;
    }
    if (fd >= 0) closeRetryingNothing(fd);
    disarmRemoval(set.place_);
    set.place_ = -1;
  }
  if (set.folderFd_ < 0) {
    problem = "cannot write " + set.target() + ": its temporary folder keeps being removed";
    return std::nullopt;
  }
  // Without a registration a break-off would leave the folder behind, so the set is refused and
  // its destructor removes the folder.
  if (set.place_ < 0) {
    problem = "cannot write " + set.target() + ": too many outputs pending at once, or a path too long";
    return std::nullopt;
  }
  // Files to be moved into place get a folder of their own; work files, which workPath puts one
  // level above, are not listed by commit.
  if (::mkdirat(set.folderFd_, std::string(NewFilesFolder).c_str(), 0700) != 0) {
    problem = "cannot write " + set.target() + ": cannot create a folder in " + set.folder_ + ": " + reason();
    return std::nullopt;
  }
  // The file has its final name already, so side files that a writer names after it, such as
  // dem.img.aux.xml for dem.img, keep their names when moved.
  set.temporaryPath_ = set.folder_ + "/" + std::string(NewFilesFolder) + "/" + nameOf(set.target());
  return set;
}

PendingFileSet::PendingFileSet(PendingFileSet&& other) noexcept
    : lock_(std::move(other.lock_)),
      folder_(std::move(other.folder_)),
      temporaryPath_(std::move(other.temporaryPath_)),
      written_(std::move(other.written_)),
      folderFd_(other.folderFd_),
      place_(other.place_) {
  other.folder_.clear();
  other.folderFd_ = -1;
  other.place_ = -1;
}

PendingFileSet& PendingFileSet::operator=(PendingFileSet&& other) noexcept {
  if (this != &other) {
    discard();
    lock_ = std::move(other.lock_);
    folder_ = std::move(other.folder_);
    temporaryPath_ = std::move(other.temporaryPath_);
    written_ = std::move(other.written_);
    folderFd_ = other.folderFd_;
    place_ = other.place_;
    other.folder_.clear();
    other.folderFd_ = -1;
    other.place_ = -1;
  }
  return *this;
}

PendingFileSet::~PendingFileSet() { discard(); }

std::string PendingFileSet::outputName() const { return nameOf(target()); }

std::string PendingFileSet::workPath(std::string_view name) const { return folder_ + "/" + std::string(name); }

void PendingFileSet::discard() noexcept {
  // The folder goes while it is still registered and locked, and the output's lock is freed last,
  // so another run cannot take this output before the cleanup ends.
  if (!folder_.empty()) removeFolder(AT_FDCWD, folder_.c_str());
  folder_.clear();
  disarmRemoval(place_);
  place_ = -1;
  if (folderFd_ >= 0) closeRetryingNothing(folderFd_);
  folderFd_ = -1;
  lock_.release();
}

bool PendingFileSet::writeFile(std::string_view name, const std::function<bool(int fd, std::string& problem)>& write,
                               std::string& problem) {
  std::string target = folderOf(this->target()) + std::string(name);
  if (folder_.empty()) {
    problem = "cannot write " + target + ": the output was already finished or removed";
    return false;
  }
  std::string path = folder_ + "/" + std::string(NewFilesFolder) + "/" + std::string(name);
  int fd;
  do {
    // O_EXCL makes a second file of the same name an error instead of overwriting the first.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    problem = "cannot write " + target + ": " + reason();
    return false;
  }
  written_.emplace_back(name);
  std::string failure;
  bool done = write(fd, failure);
  // The close runs in either case, but its error counts only when the writing succeeded, so the
  // first failure is the one reported.
  if (closeRetryingNothing(fd) != 0 && done) {
    failure = reason();
    done = false;
  }
  if (!done) problem = "cannot write " + target + ": " + failure;
  return done;
}

bool PendingFileSet::commit(const ReplaceRules& rules, std::vector<std::string>& notes, std::string& problem) {
  // The reason is a finished string by now, so the removal in discard cannot disturb the errno
  // behind it. A refused commit also ends the set: it cannot be tried again.
  auto fail = [&](std::string reason) {
    problem = std::move(reason);
    discard();
    return false;
  };
  const std::string& output = target();
  if (folder_.empty()) return fail("cannot write " + output + ": the output was already finished or removed");
  std::string folder = folderOf(output), outputName = nameOf(output), made = folder_ + "/" + std::string(NewFilesFolder) + "/";
  std::optional<std::vector<std::string>> listed = namesIn(made);
  if (!listed) return fail("cannot write " + output + ": " + reason());
  // Side files first, then the files the tool wrote, the output itself last.
  std::vector<std::string> names;
  auto writtenByTheTool = [&](const std::string& name) {
    return name == outputName || std::find(written_.begin(), written_.end(), name) != written_.end();
  };
  // With dem.img as the output, dem.doc written through writeFile and a dem.img.aux.xml found
  // beside them, the order is dem.img.aux.xml, dem.doc, dem.img.
  for (const std::string& name : *listed) {
    if (!writtenByTheTool(name)) names.push_back(name);
  }
  for (const std::string& name : written_) {
    if (name != outputName) names.push_back(name);
  }
  names.push_back(outputName);
  for (const std::string& name : names) {
    // Also catches an output that was never made, since its name is added whether or not it was
    // listed.
    if (std::find(listed->begin(), listed->end(), name) == listed->end()) {
      return fail("cannot write " + folder + name + ": its new file is gone");
    }
  }

  std::vector<OutputTarget> targets;
  for (const std::string& name : names) {
    // The targets are all checked before the first file is moved, so a refusal leaves the old
    // files as they were.
    std::optional<OutputTarget> target = outputTarget(folder + name, problem);
    if (!target) return fail(problem);
    targets.push_back(*target);
  }
  bool outputStands = targets.back().exists;
  std::vector<std::string> replacedLeftovers;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const OutputTarget& each = targets[i];
    // An input is protected even when replacing was asked for.
    if (std::optional<std::string> input = inputAtTarget(each, rules.inputs)) {
      return fail(each.path + " is the input file " + *input);
    }
    if (!each.exists || rules.replace) continue;
    // When dem.img is absent, an old dem.img.aux.xml is taken for its leftover and replaced
    // without the option; an old dem.doc is not, as its name does not begin with dem.img.
    bool leftOver = !writtenByTheTool(names[i]) && !each.link && !outputStands &&
                    names[i].size() > outputName.size() && names[i].starts_with(outputName);
    if (!leftOver) return fail(each.path + " exists (" + std::string(rules.option) + " replaces it)");
    replacedLeftovers.push_back("replaced " + each.path + ", a side file left from an earlier " + output +
                                " that is no longer there");
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Flushed before the first rename, so that after a crash no target's name stands for contents
    // that never reached the disk.
    if (!makeLasting(made + names[i], targets[i])) return fail("cannot write " + targets[i].path + ": " + reason());
  }
  bool moved = true;
  {
    BreakOffsHeld held;  // every file moves, or the run ends before any does
    for (std::size_t i = 0; i < names.size() && moved; ++i) {
      // A rename replaces its target in one step. Since the output is last, a failure on the way
      // leaves the output's old file in place.
      moved = ::rename((made + names[i]).c_str(), targets[i].path.c_str()) == 0;
      if (!moved) problem = "cannot write " + targets[i].path + ": " + reason();
    }
    discard();  // the private folder, its work files, whatever did not move, and the lock
  }
  if (!moved) return false;
  flushFolder(folder);
  notes.insert(notes.end(), replacedLeftovers.begin(), replacedLeftovers.end());
  return true;
}

bool writeAll(int fd, std::string_view bytes, std::string& problem) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes: of 10, a first call that takes 4 leaves 6 for the
    // next round.
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      problem = put < 0 ? reason() : std::string("the disk is full");
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace leemap::tools
