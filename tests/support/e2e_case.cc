/*
 * Runs the program on one end-to-end case in a folder and compares the outcome with what the case
 * states. prepareFolder lays out the files and entries; expectRunIn then lists the folder, runs
 * the program, checks the output and files, and lists the folder again to find changes. expectRun
 * joins the two in a temporary folder of its own, while a caller of expectRunIn must prepare the
 * folder first. Places in error reports are masked, so expected text can be built from the error
 * code alone.
 */
#include "support/e2e_case.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace leemap::testing {
namespace {

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

/// The report with its place "at SSSS:OOOO." written as "at ....:.....".
std::string withPlaceOpen(std::string err) {
  // The mask has 14 characters, as many as the text it replaces: " at ", four hex digits, the
  // colon, four hex digits and the full stop. Positions therefore stay valid after a replacement.
  static constexpr std::string_view Open = " at ....:.....";
  for (size_t at = err.find(" at "); at != std::string::npos; at = err.find(" at ", at + 1)) {
    // Later finds would have even less room, so the search can end; this also keeps the indexing
    // below in bounds.
    if (at + Open.size() > err.size()) break;
    bool place = err[at + 8] == ':' && err[at + 13] == '.';
    for (size_t i : {4, 5, 6, 7, 9, 10, 11, 12}) place = place && isUpperHex(err[at + i]);
    if (place) err.replace(at, Open.size(), Open);
  }
  return err;
}

/// Where two byte strings first differ, for a message that says where the output went wrong.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  // If one string is a prefix of the other, this stops at the shorter length, which the two
  // reported sizes then explain.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  char text[96];
  std::snprintf(text, sizeof text, "first difference at byte %zu of %zu (expected %zu bytes)", at, actual.size(),
                expected.size());
  return text;
}

}  // namespace

std::string reportOf(int code) {
  char text[48];
  // Code 2 gives "Runtime error 002"; the last of the five dots is the report's full stop, which
  // withPlaceOpen keeps too.
  std::snprintf(text, sizeof text, "Runtime error %03d at ....:.....\n", code);
  return text;
}

std::map<std::string, std::string> folderContents(const TempFolder& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path())) {
    std::string name = fs::relative(entry.path(), folder.path()).string();
    // symlink_status does not follow a link, so a link is described by its target text and not by
    // the bytes behind it.
    fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      contents[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      std::string bytes = folder.read(name);
      uint64_t sum = 14695981039346656037u;  // FNV-1a
      for (unsigned char byte : bytes) sum = (sum ^ byte) * 1099511628211u;
      contents[name] = "file of " + std::to_string(bytes.size()) + " bytes, checksum " + std::to_string(sum);
    } else if (fs::is_directory(status)) {
      contents[name] = "folder";
    } else if (fs::is_fifo(status)) {
      // A pipe is not opened, since reading one without a writer would block.
      contents[name] = "pipe";
    } else {
      contents[name] = "other";
    }
  }
  return contents;
}

void prepareFolder(const TempFolder& folder, const E2eCase& c) {
  // The files come first because a hard link can only be made to a file that exists.
  for (const FileBytes& file : c.files) folder.write(file.name, file.bytes);
  for (const FolderEntry& entry : c.entries) {
    std::filesystem::path path = folder.path() / entry.name;
    std::filesystem::create_directories(path.parent_path());
    switch (entry.kind) {
      case FolderEntry::SymbolicLink:
        // The target is stored as written, so a relative one resolves from the link's own folder;
        // a hard link's target is taken from the case folder.
        std::filesystem::create_symlink(entry.target, path);
        break;
      case FolderEntry::HardLink:
        std::filesystem::create_hard_link(folder.path() / entry.target, path);
        break;
      case FolderEntry::NamedPipe:
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make the pipe " + entry.name);
        break;
    }
  }
}

RunResult expectRunIn(const TempFolder& folder, const E2eCase& c) {
  std::map<std::string, std::string> before = folderContents(folder);
  RunResult result = runProgram(folder.path(), c.answers, c.limits);
  // These checks do not end the function on failure, so one run reports every mismatch.
  EXPECT_FALSE(result.hung) << c.name << ": the run hung";
  EXPECT_EQ(result.signal, 0) << c.name;
  EXPECT_EQ(result.exitStatus, c.status) << c.name << "\nstderr: " << result.err;
  EXPECT_EQ(visible(result.out), visible(c.out)) << c.name;
  EXPECT_EQ(withPlaceOpen(result.err), c.err) << c.name;
  for (const FileBytes& file : c.written) {
    if (!folder.exists(file.name)) {
      ADD_FAILURE() << c.name << ": " << file.name << " was not written";
      continue;
    }
    std::string bytes = folder.read(file.name);
    // Comparing inside EXPECT_TRUE keeps whole rasters out of the message, which shows the first
    // difference and at most 2000 bytes.
    EXPECT_TRUE(bytes == file.bytes) << c.name << ": " << file.name << ", " << firstDifference(bytes, file.bytes)
                                     << "\n"
                                     << visible(bytes.substr(0, 2000));
  }
  for (const std::string& name : c.absent) {
    // symlink_status makes a dangling link count as present.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.path() / name)))
        << c.name << ": " << name << " exists";
  }
  // Nothing the run was given, and nothing else that stood there, may change, whatever its end.
  std::map<std::string, std::string> after = folderContents(folder);
  // Only names from the earlier listing are compared, so a new file that must not appear has to be
  // listed in absent.
  for (const auto& [name, what] : before) {
    auto listed = [&](const std::string& n) { return n == name; };
    bool rewritten = std::any_of(c.written.begin(), c.written.end(), [&](const FileBytes& w) { return listed(w.name); });
    if (rewritten || std::any_of(c.absent.begin(), c.absent.end(), listed)) continue;
    EXPECT_EQ(after.count(name) ? after[name] : "nothing", what) << c.name << ": " << name << " changed";
  }
  return result;
}

void expectRun(const E2eCase& c) {
  TempFolder folder;
  prepareFolder(folder, c);
  expectRunIn(folder, c);
}

}  // namespace leemap::testing
