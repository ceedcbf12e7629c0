#include "common/break_off.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

namespace leemap::tools {
namespace {

// The paths that a break-off removes. A place is claimed by one thread at a time: Filling while
// its path is written, Armed while it is pending, Removing while a signal handler removes it; only
// an Armed place's path is read by the handler, and nobody writes it then.
enum PlaceState : int { Free, Filling, Armed, Removing };
constexpr int PlaceCount = 64;
struct PendingPlace {
  std::atomic<int> state{Free};
  PendingKind kind = PendingKind::File;
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free flags");
PendingPlace pendingPlaces[PlaceCount];

/// Folders within a temporary folder that a writer may make, and that are still removed.
constexpr int DeepestFolder = 8;

/// Removes what the open folder holds, its folders `depth` deep; entries removed while a folder
/// is read may hide others from that reading, so it is read again until none goes.
void emptyFolder(int folder, int depth) noexcept {
  alignas(8) char entries[2048];
  for (int pass = 0; pass < 8; ++pass) {
    bool removed = false;
    ::lseek(folder, 0, SEEK_SET);
    ssize_t filled = 0;
    while ((filled = ::getdents64(folder, entries, sizeof entries)) > 0) {
      for (ssize_t at = 0; at < filled;) {
        auto* entry = reinterpret_cast<struct dirent64*>(entries + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (::unlinkat(folder, name, 0) == 0) {
          removed = true;
        } else if (errno == EISDIR && depth > 0) {
          int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (inner >= 0) {
            emptyFolder(inner, depth - 1);
            ::close(inner);
          }
          removed |= ::unlinkat(folder, name, AT_REMOVEDIR) == 0;
        }
      }
    }
    if (!removed) break;
  }
}

// Threads that hold the break-offs back, and a break-off that came to another thread meanwhile:
// a signal sent to the process goes to any thread that does not block it, and is then kept for
// the holding thread to act on when it lets go.
std::atomic<int> holdingThreads{0};
std::atomic<int> deferredSignal{0};

// Set by the one thread that removes the pending outputs and ends the process. A break-off that
// reaches another thread meanwhile (SIGPIPE at a write while SIGTERM is being handled) waits for
// that end: ended at once by its own signal, it would cut the removal short.
std::atomic<bool> ending{false};

void removePendingAndEnd(int signal) noexcept {
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  removePendingOutputs();
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered with the default action when the handler returns
}

extern "C" void onBreakOff(int signal) {
  deferredSignal.store(signal);
  if (holdingThreads.load() > 0) return;
  if (deferredSignal.exchange(0) != 0) removePendingAndEnd(signal);
}

bool hasDefaultAction(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
         (current.sa_flags & SA_SIGINFO) == 0;
}

void installBreakOffHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = onBreakOff;
    sigemptyset(&action.sa_mask);
    for (int signal : BreakOffSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : BreakOffSignals) {
      if (hasDefaultAction(signal)) sigaction(signal, &action, nullptr);
    }
    if (hasDefaultAction(SIGXFSZ)) std::signal(SIGXFSZ, SIG_IGN);
  });
}

}  // namespace

int armRemoval(const std::string& path, PendingKind kind) {
  installBreakOffHandler();
  if (path.size() >= PATH_MAX) return -1;
  for (int place = 0; place < PlaceCount; ++place) {
    int expected = Free;
    if (!pendingPlaces[place].state.compare_exchange_strong(expected, Filling)) continue;
    pendingPlaces[place].kind = kind;
    std::memcpy(pendingPlaces[place].path, path.c_str(), path.size() + 1);
    pendingPlaces[place].state.store(Armed, std::memory_order_release);
    return place;
  }
  return -1;
}

void disarmRemoval(int place) noexcept {
  if (place < 0) return;
  int expected = Armed;
  // A place that a signal handler is removing stays with it: the process is ending.
  pendingPlaces[place].state.compare_exchange_strong(expected, Free);
}

void removePendingOutputs() noexcept {
  for (PendingPlace& place : pendingPlaces) {
    int expected = Armed;
    if (!place.state.compare_exchange_strong(expected, Removing)) continue;
    if (place.kind == PendingKind::Folder) {
      removeFolder(AT_FDCWD, place.path);
    } else {
      ::unlink(place.path);
    }
  }
}

void removeFolder(int parent, const char* name) noexcept {
  int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  emptyFolder(folder, DeepestFolder);
  ::close(folder);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

BreakOffsHeld::BreakOffsHeld() {
  installBreakOffHandler();  // so that a break-off sent to another thread meanwhile is kept, not fatal
  sigset_t held;
  sigemptyset(&held);
  for (int signal : BreakOffSignals) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
  holdingThreads.fetch_add(1);
}

BreakOffsHeld::~BreakOffsHeld() {
  bool last = holdingThreads.fetch_sub(1) == 1;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);  // a break-off sent to this thread comes now
  if (!last) return;
  if (int signal = deferredSignal.exchange(0); signal != 0) removePendingAndEnd(signal);
}

}  // namespace leemap::tools
