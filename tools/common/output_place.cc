#include "common/output_place.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace leemap::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ReservationPrefix = ".leemap-";

// The files that the signal handlers remove: fixed storage, so that a handler reads no memory
// that the run may be changing. Entries change only while the three signals are blocked.
constexpr int MaxWatched = 64;
constexpr std::size_t MaxWatchedPath = 4096;
char watchedPaths[MaxWatched][MaxWatchedPath];
volatile sig_atomic_t watchedCount = 0;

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

void watchPath(const std::string& path) {
  SignalsBlocked blocked;
  if (watchedCount >= MaxWatched || path.size() >= MaxWatchedPath) return;
  std::memcpy(watchedPaths[watchedCount], path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  watchedCount = watchedCount + 1;
}

void unwatchPath(const std::string& path) {
  SignalsBlocked blocked;
  for (int i = 0; i < watchedCount; ++i) {
    if (path == watchedPaths[i]) {
      std::memcpy(watchedPaths[i], watchedPaths[watchedCount - 1], MaxWatchedPath);
      watchedCount = watchedCount - 1;
      return;
    }
  }
}

void removeWatchedAndEnd(int signal) {
  for (int i = 0; i < watchedCount; ++i) ::unlink(watchedPaths[i]);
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
    if (sameFile(path, input)) return shown + " is the input " + input;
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
  {
    SignalsBlocked blocked;  // a signal between creating and watching would leave the reservation
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      problem = "cannot write in " + (folder.empty() ? std::string(".") : folder) + ": " + std::strerror(errno);
      return nullptr;
    }
    ::close(fd);
    place->reservation_ = splitPath(pattern).second;
    place->temporary_ = folder + place->reservation_ + "." + name;
    // The reservation is removed last: until then no one else takes its name.
    place->watch(place->temporary_);
    place->watch(place->temporary_ + ".aux.xml");
    watchPath(pattern);
  }
  return place;
}

OutputPlace::~OutputPlace() {
  if (!committed_) removeTemporaries();
  for (const std::string& path : watched_) unwatchPath(path);
  unwatchPath(folder_ + reservation_);
}

std::string OutputPlace::workPath(std::string_view name) {
  std::string path = folder_ + reservation_ + "-" + std::string(name);
  watch(path);
  watch(path + ".aux.xml");
  return path;
}

void OutputPlace::watch(const std::string& path) {
  if (std::find(watched_.begin(), watched_.end(), path) != watched_.end()) return;
  watched_.push_back(path);
  watchPath(path);
}

void OutputPlace::removeTemporaries() {
  // Every file that begins with the reservation is ours; the reservation itself goes last.
  std::error_code error;
  std::vector<fs::path> ours;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_.empty() ? "." : folder_, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(reservation_) && name != reservation_) ours.push_back(entry.path());
  }
  for (const fs::path& path : ours) fs::remove(path, error);
  for (const std::string& path : watched_) ::unlink(path.c_str());
  ::unlink((folder_ + reservation_).c_str());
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
  ::unlink((folder_ + reservation_).c_str());
  removeTemporaries();  // work files
  return true;
}

void removeTemporariesOnSignals() {
  struct sigaction cleanup {};
  cleanup.sa_handler = removeWatchedAndEnd;
  sigemptyset(&cleanup.sa_mask);
  for (int signal : CleanupSignals) sigaddset(&cleanup.sa_mask, signal);
  for (int signal : CleanupSignals) sigaction(signal, &cleanup, nullptr);
}

}  // namespace leemap::tools
