#include "common/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>

namespace leemap::tools {
namespace {

/// Links followed before a path counts as a loop, as the system's own limit.
constexpr int MostLinks = 40;
/// The part of a target's name kept in its new file's name, so that the name stays within the
/// file system's 255 bytes.
constexpr std::size_t KeptNameBytes = 200;

std::string reason() { return std::strerror(errno); }

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The files that a break-off signal removes. A slot is claimed by one thread at a time: Filling
// while its path is written, Armed while the file is pending, Removing while a signal handler
// removes it; only an Armed slot's path is read by the handler, and nobody writes it then.
enum SlotState : int { Free, Filling, Armed, Removing };
constexpr int SlotCount = 64;
struct PendingSlot {
  std::atomic<int> state{Free};
  bool reservation = false;  // the path is a file set's reservation: every file it begins goes
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");
PendingSlot pendingSlots[SlotCount];

constexpr int BreakOffSignals[] = {SIGINT, SIGTERM, SIGHUP};

/// Removes every file of the reservation's folder whose name begins with the reservation's, then
/// the reservation itself, with calls that are safe in a signal handler. Entries removed while a
/// folder is read may hide others from that reading, so it is read again until none goes.
void clearReservation(const char* reservation) noexcept {
  const char* slash = std::strrchr(reservation, '/');
  const char* name = slash == nullptr ? reservation : slash + 1;
  char folderPath[PATH_MAX] = ".";
  if (slash != nullptr) {
    auto length = static_cast<std::size_t>(slash - reservation) + 1;  // keeps "/" for the root
    std::memcpy(folderPath, reservation, length);
    folderPath[length] = '\0';
  }
  int folder = ::open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  std::size_t length = std::strlen(name);
  alignas(8) char entries[4096];
  for (int pass = 0; pass < 8; ++pass) {
    bool removed = false;
    ::lseek(folder, 0, SEEK_SET);
    ssize_t filled = 0;
    while ((filled = ::getdents64(folder, entries, sizeof entries)) > 0) {
      for (ssize_t at = 0; at < filled;) {
        auto* entry = reinterpret_cast<struct dirent64*>(entries + at);
        at += entry->d_reclen;
        if (std::strncmp(entry->d_name, name, length) == 0 && entry->d_name[length] != '\0') {
          removed |= ::unlinkat(folder, entry->d_name, 0) == 0;
        }
      }
    }
    if (!removed) break;
  }
  ::unlinkat(folder, name, 0);
  ::close(folder);
}

extern "C" void removePendingAndEnd(int signal) {
  removePendingOutputs();
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered with the default action when this handler returns
}

/// Where a break-off signal has its default action, it first removes the pending files. A
/// signal that is ignored, or handled by the tool itself, is left as it is. A file-size limit
/// makes a write fail instead of ending the process, so that the new file is removed too.
void installBreakOffHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = removePendingAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : BreakOffSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : BreakOffSignals) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
          (current.sa_flags & SA_SIGINFO) == 0) {
        sigaction(signal, &action, nullptr);
      }
    }
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        (current.sa_flags & SA_SIGINFO) == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
    }
  });
}

int armSlot(const std::string& path, bool reservation = false) {
  if (path.size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < SlotCount; ++slot) {
    int expected = Free;
    if (!pendingSlots[slot].state.compare_exchange_strong(expected, Filling)) continue;
    pendingSlots[slot].reservation = reservation;
    std::memcpy(pendingSlots[slot].path, path.c_str(), path.size() + 1);
    pendingSlots[slot].state.store(Armed, std::memory_order_release);
    return slot;
  }
  return -1;
}

void disarmSlot(int slot) {
  if (slot < 0) return;
  int expected = Armed;
  // A slot that a signal handler is removing stays with it: the process is ending.
  pendingSlots[slot].state.compare_exchange_strong(expected, Free);
}

/// Six letters or digits, a fresh choice each time.
std::string randomLetters() {
  static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(getpid())};
  std::string letters;
  for (int i = 0; i < 6; ++i) letters += Letters[random() % (sizeof Letters - 1)];
  return letters;
}

/// A new name beside the target: "." + its name + "." + six letters or digits.
std::string freshName(const std::string& folder, const std::string& name) {
  return folder + "." + name.substr(0, KeptNameBytes) + "." + randomLetters();
}

/// A file set's reservation in the folder: ".leemap-" + six letters or digits.
std::string freshReservation(const std::string& folder) { return folder + ".leemap-" + randomLetters(); }

int closeRetryingNothing(int fd) {
  // A close that fails with EINTR has still released the descriptor on this system.
  int result = ::close(fd);
  return result != 0 && errno == EINTR ? 0 : result;
}

/// Makes a new file lasting before it replaces its target: a regular file, given the permissions
/// of the file it replaces, flushed to the disk. False with errno set when a step fails.
bool makeLasting(const std::string& path, const OutputTarget& target) {
  // Opened again by its name: a writer that works by name may have made the file anew.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info {};
  bool ready = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
               (!target.existing || (info.st_mode & 0777) == target.permissions ||
                ::fchmod(fd, target.permissions) == 0) &&
               ::fsync(fd) == 0;
  int error = errno;
  closeRetryingNothing(fd);
  errno = error;
  return ready;
}

/// Creates a new file beside the target under the first free name that `freshPath` gives, armed
/// for the break-off signals before it exists, so that no signal can leave it behind. Its
/// descriptor, open for writing, with `path` and `slot` set; -1 and a reason when it cannot.
int createArmed(const OutputTarget& target, const std::function<std::string()>& freshPath, bool reservation,
                mode_t mode, std::string& path, int& slot, std::string& problem) {
  std::string folder = folderOf(target.resolved);
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = freshPath();
    slot = armSlot(path, reservation);
    if (slot < 0) {
      problem = "cannot write " + target.path + ": too many outputs pending at once, or a path too long";
      path.clear();
      return -1;
    }
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    int error = errno;
    disarmSlot(slot);
    slot = -1;
    path.clear();
    if (error != EEXIST) {
      errno = error;
      problem = "cannot write " + target.path + ": cannot create a file in " +
                (folder.empty() ? std::string("the current folder") : folder) + ": " + reason();
      return -1;
    }
  }
  problem = "cannot write " + target.path + ": no free name for a new file beside it";
  return -1;
}

/// Flushes a folder's entries to the disk: a rename made lasting. A folder that cannot be
/// flushed changes nothing for the run.
void flushFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    closeRetryingNothing(fd);
  }
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<OutputTarget> resolveOutputTarget(const std::string& path, std::string& problem) {
  if (path.empty()) {
    problem = "the output name is empty";
    return std::nullopt;
  }
  if (path.back() == '/') {
    problem = "cannot write " + path + ": it names a folder";
    return std::nullopt;
  }
  OutputTarget target{path, path, std::nullopt, 0};
  struct stat info {};
  for (int links = 0;; ++links) {
    if (::lstat(target.resolved.c_str(), &info) != 0) {
      if (errno == ENOENT) return target;  // nothing stands there yet: created by the commit
      problem = "cannot write " + path + ": " + reason();
      return std::nullopt;
    }
    if (!S_ISLNK(info.st_mode)) break;
    if (links == MostLinks) {
      problem = "cannot write " + path + ": too many levels of links";
      return std::nullopt;
    }
    std::string linked(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX), '\0');
    ssize_t length = ::readlink(target.resolved.c_str(), linked.data(), linked.size());
    if (length < 0) {
      problem = "cannot write " + path + ": " + reason();
      return std::nullopt;
    }
    linked.resize(static_cast<std::size_t>(length));
    // A relative link names a file from the link's own folder.
    target.resolved = linked.starts_with('/') ? linked : folderOf(target.resolved) + linked;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = "cannot write " + path + ": it is " + kindOf(info.st_mode) + ", not a regular file";
    return std::nullopt;
  }
  if (::access(target.resolved.c_str(), W_OK) != 0) {
    problem = "cannot write " + path + ": " + reason();
    return std::nullopt;
  }
  target.existing = FileIdentity{info.st_dev, info.st_ino};
  target.permissions = info.st_mode & 0777;
  return target;
}

std::optional<std::string> inputAtTarget(const OutputTarget& target, const std::vector<std::string>& inputs) {
  if (!target.existing) return std::nullopt;
  for (const std::string& input : inputs) {
    if (fileIdentity(input) == target.existing) return input;
  }
  return std::nullopt;
}

std::optional<PendingOutput> PendingOutput::create(const OutputTarget& target, std::string& problem) {
  installBreakOffHandler();
  PendingOutput output;
  output.target_ = target;
  std::string folder = folderOf(target.resolved), name = nameOf(target.resolved);
  output.fd_ = createArmed(
      target, [&] { return freshName(folder, name); }, false, 0666, output.temporaryPath_, output.slot_, problem);
  if (output.fd_ < 0) return std::nullopt;
  return output;
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : target_(std::move(other.target_)),
      temporaryPath_(std::move(other.temporaryPath_)),
      fd_(other.fd_),
      slot_(other.slot_) {
  other.fd_ = -1;
  other.slot_ = -1;
  other.temporaryPath_.clear();
}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temporaryPath_ = std::move(other.temporaryPath_);
    fd_ = other.fd_;
    slot_ = other.slot_;
    other.fd_ = -1;
    other.slot_ = -1;
    other.temporaryPath_.clear();
  }
  return *this;
}

PendingOutput::~PendingOutput() { discard(); }

void PendingOutput::discard() noexcept {
  if (fd_ >= 0) closeRetryingNothing(fd_);
  fd_ = -1;
  if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
  temporaryPath_.clear();
  disarmSlot(slot_);
  slot_ = -1;
}

bool PendingOutput::write(std::string_view bytes, std::string& problem) {
  if (fd_ < 0) {
    problem = "cannot write " + target_.path + ": the output was already finished or removed";
    return false;
  }
  while (!bytes.empty()) {
    ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      problem = "cannot write " + target_.path + ": " + (put < 0 ? reason() : std::string("the disk is full"));
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool PendingOutput::finish(std::string& problem) {
  auto fail = [&] {
    problem = "cannot write " + target_.path + ": " + reason();
    return false;
  };
  if (temporaryPath_.empty()) {
    problem = "cannot write " + target_.path + ": the output was already finished or removed";
    return false;
  }
  if (fd_ >= 0) {
    int fd = fd_;
    fd_ = -1;
    if (closeRetryingNothing(fd) != 0) return fail();
  }
  if (!makeLasting(temporaryPath_, target_)) return fail();
  return true;
}

bool PendingOutput::moveIntoPlace(std::string& problem) {
  if (::rename(temporaryPath_.c_str(), target_.resolved.c_str()) != 0) {
    problem = "cannot write " + target_.path + ": " + reason();
    return false;
  }
  temporaryPath_.clear();
  disarmSlot(slot_);
  slot_ = -1;
  flushFolder(folderOf(target_.resolved));
  return true;
}

bool PendingOutput::commit(std::string& problem) {
  bool committed = finish(problem) && moveIntoPlace(problem);
  if (!committed) discard();
  return committed;
}

bool commitAll(std::vector<PendingOutput>& outputs, std::string& problem) {
  for (PendingOutput& output : outputs) {
    if (!output.finish(problem)) {
      for (PendingOutput& each : outputs) each.discard();
      return false;
    }
  }
  bool committed = true;
  for (PendingOutput& output : outputs) {
    // After a failed rename the outputs before it stand in place and the rest are removed,
    // their targets keeping what they held.
    if (!committed || !output.moveIntoPlace(problem)) {
      committed = false;
      output.discard();
    }
  }
  return committed;
}

void removePendingOutputs() noexcept {
  for (PendingSlot& slot : pendingSlots) {
    int expected = Armed;
    if (!slot.state.compare_exchange_strong(expected, Removing)) continue;
    if (slot.reservation) {
      clearReservation(slot.path);
    } else {
      ::unlink(slot.path);
    }
  }
}

std::optional<PendingFileSet> PendingFileSet::create(const OutputTarget& target, std::string& problem) {
  installBreakOffHandler();
  PendingFileSet set;
  set.target_ = target;
  std::string folder = folderOf(target.resolved);
  int fd = createArmed(
      target, [&] { return freshReservation(folder); }, true, 0600, set.reservation_, set.slot_, problem);
  if (fd < 0) return std::nullopt;
  closeRetryingNothing(fd);
  set.temporaryPath_ = set.reservation_ + "." + nameOf(target.resolved);
  return set;
}

PendingFileSet::PendingFileSet(PendingFileSet&& other) noexcept
    : target_(std::move(other.target_)),
      reservation_(std::move(other.reservation_)),
      temporaryPath_(std::move(other.temporaryPath_)),
      slot_(other.slot_) {
  other.reservation_.clear();
  other.slot_ = -1;
}

PendingFileSet& PendingFileSet::operator=(PendingFileSet&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    reservation_ = std::move(other.reservation_);
    temporaryPath_ = std::move(other.temporaryPath_);
    slot_ = other.slot_;
    other.reservation_.clear();
    other.slot_ = -1;
  }
  return *this;
}

PendingFileSet::~PendingFileSet() { discard(); }

std::string PendingFileSet::workPath(std::string_view name) const { return reservation_ + "-" + std::string(name); }

void PendingFileSet::discard() noexcept {
  if (!reservation_.empty()) clearReservation(reservation_.c_str());
  reservation_.clear();
  disarmSlot(slot_);
  slot_ = -1;
}

bool PendingFileSet::commit(bool replace, std::string_view replaceOption, const std::vector<std::string>& inputs,
                            std::string& problem) {
  auto fail = [&](std::string reason) {
    problem = std::move(reason);
    discard();
    return false;
  };
  if (reservation_.empty()) return fail("cannot write " + target_.path + ": the output was already finished or removed");
  // The files of the set, their targets beside the output's, the output itself last.
  std::string folder = folderOf(target_.resolved), prefix = nameOf(reservation_) + ".";
  std::vector<std::string> names;
  DIR* entries = ::opendir(folder.empty() ? "." : folder.c_str());
  if (entries == nullptr) return fail("cannot write " + target_.path + ": " + reason());
  while (const dirent* entry = ::readdir(entries)) {
    std::string name = entry->d_name;
    if (name.starts_with(prefix) && name != prefix + nameOf(target_.resolved)) names.push_back(name.substr(prefix.size()));
  }
  ::closedir(entries);
  std::sort(names.begin(), names.end());
  std::vector<OutputTarget> targets;
  for (const std::string& name : names) {
    std::optional<OutputTarget> side = resolveOutputTarget(folder + name, problem);
    if (!side) return fail(problem);
    targets.push_back(*side);
  }
  names.push_back(nameOf(target_.resolved));
  targets.push_back(target_);
  for (const OutputTarget& each : targets) {
    if (std::optional<std::string> input = inputAtTarget(each, inputs)) {
      return fail(each.path + " is the input file " + *input);
    }
    if (each.existing && !replace) return fail(each.path + " exists (" + std::string(replaceOption) + " replaces it)");
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!makeLasting(folder + prefix + names[i], targets[i])) return fail("cannot write " + targets[i].path + ": " + reason());
  }
  // Every file moves, or the run ends before any does.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int signal : BreakOffSignals) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  bool moved = true;
  for (std::size_t i = 0; i < names.size() && moved; ++i) {
    moved = ::rename((folder + prefix + names[i]).c_str(), targets[i].resolved.c_str()) == 0;
    if (!moved) problem = "cannot write " + targets[i].path + ": " + reason();
  }
  discard();  // the reservation, work files, and whatever did not move
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (moved) flushFolder(folder);
  return moved;
}

}  // namespace leemap::tools
