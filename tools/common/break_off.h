#pragma once
// What a break-off removes. A run that is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE (its
// standard error a pipe whose reader has gone) first removes the temporary folders and lock
// files of the outputs it has pending, and then ends by the same signal, as it would have without
// them. Where a signal is ignored, or handled by the tool itself, it is left as it is.

#include <signal.h>

#include <string>

namespace leemap::tools {

/// The signals that end a run after its temporary files are removed.
inline constexpr int BreakOffSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

/// What stands at a path registered for removal.
enum class PendingKind { File, Folder };

/// Registers `path` for removal on a break-off, installing the handler where a break-off signal
/// has its default action (and ignoring SIGXFSZ there, so that a write beyond a file-size limit
/// fails instead of ending the process). Its place among the paths, or -1 when every place is
/// taken or the path is too long.
int armRemoval(const std::string& path, PendingKind kind);

/// Takes the path of that place off the list: it is no longer removed on a break-off.
void disarmRemoval(int place) noexcept;

/// Removes every registered path. Async-signal-safe: a tool with a break-off handler of its own
/// calls it there.
void removePendingOutputs() noexcept;

/// Removes the folder `name` of the folder `parent` (a descriptor, or AT_FDCWD) with everything
/// in it, links removed as links and never followed. Async-signal-safe.
void removeFolder(int parent, const char* name) noexcept;

/// Holds the break-off signals back while it lives, so that the renames that put a set of files
/// in place all happen, or the run ends before any does, and so that a file is never made without
/// being registered for removal.
class BreakOffsHeld {
 public:
  BreakOffsHeld();
  ~BreakOffsHeld();
  BreakOffsHeld(const BreakOffsHeld&) = delete;
  BreakOffsHeld& operator=(const BreakOffsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace leemap::tools
