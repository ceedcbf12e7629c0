#include "common/output_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace leemap::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ReservationPrefix = ".leemap-";

// The reservations that the signal handlers clear: fixed storage, so that a handler reads no
// memory that the run may be changing. Entries change only while the three signals are blocked.
struct Reservation {
  char folder[4096];  // "" for the current folder
  char name[64];
};
constexpr int MaxReservations = 16;
Reservation reservations[MaxReservations];
volatile sig_atomic_t reservationCount = 0;

constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

/// The three signals held back while it lives.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : CleanupSignals) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

bool recordReservation(const std::string& folder, const std::string& name) {
  if (reservationCount >= MaxReservations || folder.size() >= sizeof reservations[0].folder ||
      name.size() >= sizeof reservations[0].name) {
    return false;
  }
  Reservation& entry = reservations[reservationCount];
  std::memcpy(entry.folder, folder.c_str(), folder.size() + 1);
  std::memcpy(entry.name, name.c_str(), name.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  reservationCount = reservationCount + 1;
  return true;
}

void forgetReservation(const std::string& folder, const std::string& name) {
  SignalsBlocked blocked;
  for (int i = 0; i < reservationCount; ++i) {
    if (folder == reservations[i].folder && name == reservations[i].name) {
      reservations[i] = reservations[reservationCount - 1];
      reservationCount = reservationCount - 1;
      return;
    }
  }
}

/// Removes every file of the folder whose name begins with the reservation, the reservation
/// itself last, with calls that are safe in a signal handler. Entries removed while a folder is
/// read may hide others from that reading, so it is read again until nothing more goes.
void clearReservation(const Reservation& reservation) {
  int folder = ::open(reservation.folder[0] != '\0' ? reservation.folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  std::size_t length = std::strlen(reservation.name);
  alignas(8) char entries[4096];
  for (int pass = 0; pass < 8; ++pass) {
    bool removed = false;
    ::lseek(folder, 0, SEEK_SET);
    ssize_t filled = 0;
    while ((filled = ::getdents64(folder, entries, sizeof entries)) > 0) {
      for (ssize_t at = 0; at < filled;) {
        auto* entry = reinterpret_cast<struct dirent64*>(entries + at);
        at += entry->d_reclen;
        if (std::strncmp(entry->d_name, reservation.name, length) == 0 && entry->d_name[length] != '\0') {
          removed |= ::unlinkat(folder, entry->d_name, 0) == 0;
        }
      }
    }
    if (!removed) break;
  }
  ::unlinkat(folder, reservation.name, 0);
  ::close(folder);
}

void clearReservationsAndEnd(int signal) {
  for (int i = 0; i < reservationCount; ++i) clearReservation(reservations[i]);
  // The signal then ends the process as it would have without the handler.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

/// Why `path` cannot be replaced by an output, or "" when it can (it does not exist, or it is a
/// regular file that may be replaced and is none of the inputs).
std::string whyNotReplaceable(const std::string& path, const std::string& shown, bool replace,
                              const std::vector<std::string>& inputs) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0) return shown + " is a symbolic link to nothing";
    return "";
  }
  if (!S_ISREG(status.st_mode)) return shown + " exists and is not a regular file";
  for (const std::string& input : inputs) {
    if (sameFile(path, input)) return shown + " is the input file " + input;
  }
  if (!replace) return shown + " exists (--overwrite replaces it)";
  return "";
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

std::unique_ptr<OutputPlace> OutputPlace::reserve(const std::string& target, bool replace,
                                                  const std::vector<std::string>& inputs, std::string& problem) {
  std::string resolved = target;
  struct stat link {};
  if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code error;
    fs::path named = fs::canonical(target, error);
    if (error) {
      problem = target + " is a symbolic link to nothing";
      return nullptr;
    }
    resolved = named.string();
  }
  auto [folder, name] = splitPath(resolved);
  if (name.empty() || name == "." || name == "..") {
    problem = target + " names a folder, not a file";
    return nullptr;
  }
  problem = whyNotReplaceable(resolved, target, replace, inputs);
  if (!problem.empty()) return nullptr;

  std::unique_ptr<OutputPlace> place(new OutputPlace());
  place->folder_ = folder;
  place->targetName_ = name;
  place->replace_ = replace;
  place->inputs_ = inputs;
  std::string pattern = folder + std::string(ReservationPrefix) + "XXXXXX";
  SignalsBlocked blocked;  // a signal between creating and recording would leave the reservation
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    problem = "cannot write in " + (folder.empty() ? std::string(".") : folder) + ": " + std::strerror(errno);
    return nullptr;
  }
  ::close(fd);
  place->reservation_ = splitPath(pattern).second;
  place->temporary_ = folder + place->reservation_ + "." + name;
  if (!recordReservation(folder, place->reservation_)) {
    ::unlink(pattern.c_str());
    problem = "cannot write beside " + target + ": its folder's name is too long";
    return nullptr;
  }
  return place;
}

OutputPlace::~OutputPlace() {
  if (!committed_) removeTemporaries();
  forgetReservation(folder_, reservation_);
}

std::string OutputPlace::workPath(std::string_view name) const {
  return folder_ + reservation_ + "-" + std::string(name);
}

void OutputPlace::removeTemporaries() {
  Reservation reservation{};
  std::memcpy(reservation.folder, folder_.c_str(), folder_.size() + 1);
  std::memcpy(reservation.name, reservation_.c_str(), reservation_.size() + 1);
  clearReservation(reservation);
}

bool OutputPlace::commit(std::string& problem) {
  SignalsBlocked blocked;  // the files move together or the run ends before any moves
  std::string prefix = reservation_ + ".";
  std::vector<std::string> sideNames;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_.empty() ? "." : folder_, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name != prefix + targetName_) sideNames.push_back(name.substr(prefix.size()));
  }
  if (error) {
    problem = "cannot list " + (folder_.empty() ? std::string(".") : folder_) + ": " + error.message();
    return false;
  }
  std::sort(sideNames.begin(), sideNames.end());
  std::vector<std::string> names = sideNames;
  names.push_back(targetName_);  // the main file last: once it is in place, so is all of it
  for (const std::string& name : names) {
    problem = whyNotReplaceable(folder_ + name, folder_ + name, replace_, inputs_);
    if (!problem.empty()) return false;
  }
  for (const std::string& name : names) {
    if (::rename((folder_ + prefix + name).c_str(), (folder_ + name).c_str()) != 0) {
      problem = "cannot move the output into place as " + folder_ + name + ": " + std::strerror(errno);
      return false;
    }
  }
  committed_ = true;
  removeTemporaries();  // the work files and the reservation
  return true;
}

void removeTemporariesOnSignals() {
  struct sigaction cleanup {};
  cleanup.sa_handler = clearReservationsAndEnd;
  sigemptyset(&cleanup.sa_mask);
  for (int signal : CleanupSignals) sigaddset(&cleanup.sa_mask, signal);
  for (int signal : CleanupSignals) {
    // A signal that the run was started ignoring (nohup, a background job) stays ignored.
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(signal, &cleanup, nullptr);
  }
}

}  // namespace leemap::tools
