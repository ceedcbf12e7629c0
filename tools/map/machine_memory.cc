/*
 * Finds how much more memory this process may take, from Linux's /proc, its control group and
 * getrlimit, and turns sizes of memory into text and back. memoryBounds does the reading and hands
 * the texts to parsers that open no file themselves, and least() then picks the tightest bound. A
 * /proc or control group file that cannot be read comes through as an empty text and so as an
 * empty optional, which keeps an unknown bound apart from a bound of 0 bytes, where nothing is
 * left.
 */
#include "map/machine_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace leemap::tools {
namespace {

constexpr std::string_view GroupFolder = "/sys/fs/cgroup/";

// Reads up to the end of the stream rather than by a size asked for first, since files under /proc
// report a size of 0. A file that does not open gives an empty string.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The first whole number of a text, after blanks; nothing for "max" or any other word.
std::optional<uint64_t> leadingNumber(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string_view::npos) return std::nullopt;
  uint64_t value = 0;
  // Stops at the first character that is no digit, so "16318480 kB" gives 16318480. A number too
  // large for 64 bits sets `error` and counts as nothing.
  auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + at) return std::nullopt;
  return value;
}

std::optional<uint64_t> numberInFile(const std::string& path) { return leadingNumber(fileText(path)); }

}  // namespace

std::optional<uint64_t> MemoryBounds::least(std::string* which) const {
  std::optional<uint64_t> least;
  // The strict < below lets the earlier bound win a tie. With 8 GiB available, 2 GiB left by the
  // group and no address space limit, the result is 2 GiB under the group's name; `which` stays
  // untouched when no bound is known.
  for (auto [bound, name] : {std::pair{available, "the memory the system has available"},
                             std::pair{groupLeft, "what the control group of the process leaves it"},
                             std::pair{addressSpaceLeft, "what the limit of its address space leaves it"}}) {
    if (bound && (!least || *bound < *least)) {
      least = bound;
      if (which != nullptr) *which = name;
    }
  }
  return least;
}

std::optional<uint64_t> availableOfMeminfo(std::string_view meminfo) {
  constexpr std::string_view Key = "MemAvailable:";
  std::size_t at = meminfo.find(Key);
  // The key must open a line, so a longer key that merely ends in it is not taken.
  if (at == std::string_view::npos || (at > 0 && meminfo[at - 1] != '\n')) return std::nullopt;
  std::optional<uint64_t> kib = leadingNumber(meminfo.substr(at + Key.size()));
  if (!kib) return std::nullopt;
  return *kib * 1024;
}

std::optional<GroupFiles> groupFilesOfCgroup(std::string_view cgroup) {
  // Where the process is in a group of version 1's memory controller, its limits are in force,
  // whatever version 2 says beside it.
  std::optional<GroupFiles> version1, version2;
  std::istringstream lines{std::string(cgroup)};
  for (std::string line; std::getline(lines, line);) {
    // A line is "N:controllers:path". From "4:cpu,memory:/a/b" come the controllers "cpu,memory"
    // and, with the slash added, the path "/a/b/", giving "memory/a/b/memory.limit_in_bytes".
    std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
    if (!path.ends_with('/')) path += '/';
    // GroupFolder already ends in a slash, so the path's own leading one is dropped: "0::/" gives
    // plain "memory.max".
    if (line.starts_with("0::")) version2 = GroupFiles{path.substr(1) + "memory.max", path.substr(1) + "memory.current"};
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "memory") {
        version1 = GroupFiles{"memory" + path + "memory.limit_in_bytes", "memory" + path + "memory.usage_in_bytes"};
      }
    }
  }
  return version1 ? version1 : version2;
}

MemoryBounds memoryBounds() {
  MemoryBounds bounds;
  bounds.available = availableOfMeminfo(fileText("/proc/meminfo"));
  std::string cgroup = fileText("/proc/self/cgroup");
  std::optional<GroupFiles> files = groupFilesOfCgroup(cgroup);
  if (files) {
    // Both files must be readable: a limit without the use says nothing of what is left.
    std::optional<uint64_t> limit = numberInFile(std::string(GroupFolder) + files->limit);
    std::optional<uint64_t> usage = numberInFile(std::string(GroupFolder) + files->usage);
    // No limit reads as "max", or in version 1 as a number near 2^63.
    if (limit && usage && *limit < (uint64_t{1} << 62)) bounds.groupLeft = *limit > *usage ? *limit - *usage : 0;
  }
  rlimit address{};
  if (::getrlimit(RLIMIT_AS, &address) == 0 && address.rlim_cur != RLIM_INFINITY) {
    // What the process maps already, from the first number of /proc/self/statm, in pages.
    uint64_t mapped = numberInFile("/proc/self/statm").value_or(0) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    bounds.addressSpaceLeft = address.rlim_cur > mapped ? address.rlim_cur - mapped : 0;
  }
  return bounds;
}

std::optional<uint64_t> memorySizeOfText(std::string_view text) {
  double value = 0;
  // The fixed format takes no exponent: in "1e3" the number ends at 1 and "e3" is then refused as
  // a unit. "nan" and "inf" do parse, hence the tests that follow.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end == text.data() || !(value >= 0) || !std::isfinite(value)) return std::nullopt;
  std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
  double scale = 1;
  if (!unit.empty()) {
    std::size_t power = std::string_view("KMGT").find(static_cast<char>(std::toupper(static_cast<unsigned char>(unit[0]))));
    if (power == std::string_view::npos) return std::nullopt;
    // K is at index 0 and so 2^10, G at index 2 and so 2^30: "1.5G" is 1610612736 bytes.
    scale = std::ldexp(1.0, 10 * static_cast<int>(power + 1));
    unit.remove_prefix(1);
    if (unit == "iB" || unit == "ib" || unit == "B" || unit == "b") unit = {};
    if (!unit.empty()) return std::nullopt;
  } else if (std::floor(value) != value) {
    return std::nullopt;  // bytes are whole
  }
  double bytes = std::round(value * scale);
  // Converting a double of 2^64 or more to uint64_t is undefined, so this has to come before the
  // cast.
  if (bytes >= 0x1p64) return std::nullopt;
  return static_cast<uint64_t>(bytes);
}

std::string memorySizeText(uint64_t bytes) {
  char text[32];
  double mib = static_cast<double>(bytes) / (1 << 20);
  if (mib >= 1024) {
    std::snprintf(text, sizeof text, "%.1f GiB", mib / 1024);
  } else {
    // Rounded up, so that a need of a few bytes reads "1 MiB" and not "0 MiB".
    std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(mib));
  }
  return text;
}

}  // namespace leemap::tools
