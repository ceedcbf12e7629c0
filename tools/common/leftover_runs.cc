#include "common/leftover_runs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "common/break_off.h"

namespace leemap::tools {
namespace {

constexpr std::string_view LockSuffix = ".lock";
/// The longest name a folder entry takes on the file systems in use.
constexpr std::size_t LongestName = 255;
/// The names listed in the note of a removed folder before "...".
constexpr std::size_t NamesInANote = 6;

bool isRunFolderName(std::string_view name) {
  if (!name.starts_with(RunFolderPrefix) || name.size() != RunFolderPrefix.size() + 6) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(RunFolderPrefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool isLockName(std::string_view name) {
  return name.starts_with(RunFolderPrefix) && name.ends_with(LockSuffix) &&
         name.size() > RunFolderPrefix.size() + LockSuffix.size();
}

/// The paths of the files below an open folder, from it, in order: what a note names. The new
/// files of an output are named as they were to be named.
void listFiles(int folder, const std::string& prefix, int depth, std::vector<std::string>& names) {
  int copy = ::dup(folder);
  DIR* entries = copy < 0 ? nullptr : ::fdopendir(copy);
  if (entries == nullptr) {
    if (copy >= 0) ::close(copy);
    return;
  }
  std::vector<std::pair<std::string, bool>> found;
  while (const dirent* entry = ::readdir(entries)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") found.emplace_back(name, entry->d_type == DT_DIR);
  }
  ::closedir(entries);
  std::sort(found.begin(), found.end());
  for (const auto& [name, isFolder] : found) {
    int inner = isFolder && depth > 0 ? ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                      : -1;
    if (inner >= 0) {
      bool newFiles = prefix.empty() && name == NewFilesFolder;
      listFiles(inner, newFiles ? prefix : prefix + name + "/", depth - 1, names);
      ::close(inner);
    } else {
      names.push_back(prefix + name);
    }
  }
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < NamesInANote; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > NamesInANote) text += ", ...";
  return text;
}

}  // namespace

std::string lockName(const std::string& outputName) {
  std::string name = std::string(RunFolderPrefix) + outputName + std::string(LockSuffix);
  if (name.size() <= LongestName) return name;
  uint64_t checksum = 14695981039346656037u;  // FNV-1a, 64 bits
  for (char c : outputName) checksum = (checksum ^ static_cast<unsigned char>(c)) * 1099511628211u;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(checksum));
  return std::string(RunFolderPrefix) + outputName.substr(0, 200) + "-" + digits + std::string(LockSuffix);
}

void removeLeftoverRuns(const std::string& folder, std::vector<std::string>& notes) {
  int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return;
  std::vector<std::string> candidates;
  int copy = ::dup(folderFd);
  if (DIR* entries = copy < 0 ? nullptr : ::fdopendir(copy)) {
    while (const dirent* entry = ::readdir(entries)) {
      std::string_view name = entry->d_name;
      if (isRunFolderName(name) || isLockName(name)) candidates.emplace_back(name);
    }
    ::closedir(entries);
  } else if (copy >= 0) {
    ::close(copy);
  }
  std::sort(candidates.begin(), candidates.end());
  for (const std::string& name : candidates) {
    bool runFolder = isRunFolderName(name);
    // Never followed, and never waited on: a FIFO of that name is opened without a writer.
    int fd = ::openat(folderFd, name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (runFolder ? O_DIRECTORY : 0));
    if (fd < 0) continue;
    struct stat held {}, named {};
    // Only a run's own kind of file, of this user's, whose lock no run holds, and still the file
    // of that name once locked.
    bool leftOver = ::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() &&
                    (runFolder ? S_ISDIR(held.st_mode) : S_ISREG(held.st_mode) && held.st_size == 0) &&
                    ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                    ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    if (leftOver && runFolder) {
      std::vector<std::string> files;
      listFiles(fd, "", 2, files);
      removeFolder(folderFd, name.c_str());
      if (::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(fd);
        continue;  // something in it could not be removed: it stays, as it is
      }
      notes.push_back("removed " + folder + name + ", left by a run that was ended before it could remove its files" +
                      (files.empty() ? std::string() : " (" + listed(files) + ")"));
    } else if (leftOver && ::unlinkat(folderFd, name.c_str(), 0) == 0) {
      notes.push_back("removed " + folder + name + ", the lock of a run that was ended before it could remove it");
    }
    ::close(fd);
  }
  ::close(folderFd);
}

}  // namespace leemap::tools
