#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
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
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");
PendingSlot pendingSlots[SlotCount];

constexpr int BreakOffSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

int armSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < SlotCount; ++slot) {
    int expected = Free;
    if (!pendingSlots[slot].state.compare_exchange_strong(expected, Filling)) continue;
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

/// A new name beside the target: "." + its name + "." + six letters or digits.
std::string freshName(const std::string& folder, const std::string& name) {
  static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(getpid())};
  std::string path = folder + "." + name.substr(0, KeptNameBytes) + ".";
  for (int i = 0; i < 6; ++i) path += Letters[random() % (sizeof Letters - 1)];
  return path;
}

int closeRetryingNothing(int fd) {
  // A close that fails with EINTR has still released the descriptor on this system.
  int result = ::close(fd);
  return result != 0 && errno == EINTR ? 0 : result;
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
  for (int attempt = 0; attempt < 100 && output.fd_ < 0; ++attempt) {
    output.temporaryPath_ = freshName(folder, name);
    // Armed before the file exists, so that no signal can leave it behind.
    output.slot_ = armSlot(output.temporaryPath_);
    if (output.slot_ < 0) {
      problem = "cannot write " + target.path + ": too many outputs pending at once, or a path too long";
      return std::nullopt;
    }
    do {
      output.fd_ = ::open(output.temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (output.fd_ < 0 && errno == EINTR);
    if (output.fd_ < 0) {
      int error = errno;
      disarmSlot(output.slot_);
      output.slot_ = -1;
      if (error != EEXIST) {
        errno = error;
        problem = "cannot write " + target.path + ": cannot create a file in " +
                  (folder.empty() ? std::string("the current folder") : folder) + ": " + reason();
        return std::nullopt;
      }
    }
  }
  if (output.fd_ < 0) {
    problem = "cannot write " + target.path + ": no free name for a new file beside it";
    return std::nullopt;
  }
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
  // Opened again by its name: a writer that works by name may have made the file anew.
  int fd;
  do {
    fd = ::open(temporaryPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail();
  struct stat info {};
  bool ready = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
               (!target_.existing || (info.st_mode & 0777) == target_.permissions ||
                ::fchmod(fd, target_.permissions) == 0) &&
               ::fsync(fd) == 0;
  int error = errno;
  closeRetryingNothing(fd);
  errno = error;
  if (!ready) return fail();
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
  // The rename itself made lasting; a folder that cannot be flushed changes nothing for the run.
  std::string folder = folderOf(target_.resolved);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    closeRetryingNothing(fd);
  }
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
    if (slot.state.compare_exchange_strong(expected, Removing)) ::unlink(slot.path);
  }
}

}  // namespace leemap::tools
