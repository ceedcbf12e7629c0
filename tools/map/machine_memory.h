#pragma once
// The memory that the machine offers a run, and sizes of memory as a user writes them: a run works
// out what it will hold before it holds any of it, and is refused when that is more than it may
// have, rather than ended by the kernel half way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace leemap::tools {

/// What bounds the memory of this process, each where it is known: the memory the system has
/// available (MemAvailable of /proc/meminfo), what the process's control group leaves it (its
/// limit less its use, version 2 or 1), and its address space (RLIMIT_AS less what it maps).
struct MemoryBounds {
  std::optional<uint64_t> available;
  std::optional<uint64_t> groupLeft;
  std::optional<uint64_t> addressSpaceLeft;

  /// The least of them, and which it is ("the memory available", ...); nothing when none is known.
  std::optional<uint64_t> least(std::string* which = nullptr) const;
};

/// The bounds of this process as the system gives them now.
MemoryBounds memoryBounds();

/// MemAvailable of the text of /proc/meminfo, in bytes.
std::optional<uint64_t> availableOfMeminfo(std::string_view meminfo);

/// The path of the process's control group of memory from the text of /proc/self/cgroup, behind
/// the folder of the control groups: "memory.max" of version 2's "0::/path", or
/// "memory/path/memory.limit_in_bytes" of version 1's "N:memory:/path", with the file of its use.
struct GroupFiles {
  std::string limit;
  std::string usage;
};
std::optional<GroupFiles> groupFilesOfCgroup(std::string_view cgroup);

/// A size of memory: a whole number of bytes, or of KiB, MiB, GiB or TiB behind K, M, G or T (the
/// units of 1024, an "iB" or "B" after them taken: 8G, 8GiB, 512M, 1.5G); nothing for another text.
std::optional<uint64_t> memorySizeOfText(std::string_view text);

/// A size for a message: "5.8 GiB", "341 MiB".
std::string memorySizeText(uint64_t bytes);

}  // namespace leemap::tools
