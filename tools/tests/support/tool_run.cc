/*
 * Runs tools in a folder and checks what they leave there. The checks of interrupted runs share
 * one path: a snapshot of the folder, a run that is polled until its new file appears and then
 * sent a signal, and a second snapshot to compare with the first. Snapshots are plain maps from
 * path to content, so equality decides the test and the list of changes only explains a failure.
 * The remaining helpers take apart text and image bytes.
 */
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace leemap::tools::testing {

RunResult runCommandWithin(std::chrono::seconds limit, const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  ProgramProcess process(folder, RunLimits{.time = limit}, program, arguments);
  return process.finish();
}

RunResult runLeemap(const std::filesystem::path& folder, const std::string& input, const std::string& output) {
  // The program's input is one answer a line, in this fixed order, so neither name may hold a line
  // break.
  return leemap::testing::runProgram(folder, ".\n" + input + "\n" + output + "\n200\n6\n");
}

// An empty text has no lines, and two line ends in a row give an empty line. A last part without
// CR LF fails the test and is left out, while a line with a stray CR or LF fails it but is still
// returned.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a last line without CR LF: " << text.substr(start);
      break;
    }
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a line end other than CR LF in: " << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

namespace {

/// A file's bytes as they stand when small, its size and a checksum of them when large.
std::string fileContent(const std::filesystem::path& path) {
  // Small files are kept whole so that a difference is exact; the limit keeps snapshots of large
  // outputs small in memory.
  constexpr std::size_t KeptWhole = 65536;
  std::ifstream in(path, std::ios::binary);
  std::string bytes, block(1 << 20, '\0');
  uint64_t checksum = 14695981039346656037u;  // FNV-1a, 64 bits
  std::size_t size = 0;
  // The last, partly filled block makes read fail although it delivered bytes, so the count is
  // asked as well. The next round reads nothing and ends the loop.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    std::size_t got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < got; ++i) checksum = (checksum ^ static_cast<unsigned char>(block[i])) * 1099511628211u;
    // Once the total passes the limit nothing more is added. The bytes gathered until then are
    // dropped, as the size below picks the checksum instead.
    if (size + got <= KeptWhole) bytes.append(block, 0, got);
    size += got;
  }
  if (size <= KeptWhole) return bytes;
  return std::to_string(size) + " bytes of checksum " + std::to_string(checksum);
}

}  // namespace

std::map<std::string, std::string> folderSnapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string name = entry.path().lexically_relative(folder).string();
    // Links are asked for first because the other two questions follow a link and would describe
    // its target.
    if (entry.is_symlink()) {
      entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = fileContent(entry.path());
    } else {
      entries[name] = entry.is_directory() ? "folder" : "other";
    }
  }
  return entries;
}

// Paths are relative to the folder, so a file inside a temporary folder comes out as
// .leemap-.../new/out.png and can be matched by its ending.
std::vector<std::string> temporaryFiles(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(".leemap-")) continue;
    paths.push_back(name);
    // Asked with an error code, so an entry that vanished since it was listed counts as no folder
    // instead of throwing.
    if (!entry.is_directory(error)) continue;
    // The run may remove its files meanwhile: what is gone is not listed.
    for (auto inner = std::filesystem::recursive_directory_iterator(entry.path(), error);
         !error && inner != std::filesystem::recursive_directory_iterator(); inner.increment(error)) {
      paths.push_back(inner->path().lexically_relative(folder).string());
    }
  }
  return paths;
}

namespace {

/// Runs `program` in `folder` until a temporary file whose path ends in `newFile` stands there,
/// then sends it `signal`; what the run ended with.
RunResult endWhenBegun(const std::filesystem::path& folder, const std::string& program,
                       const std::vector<std::string>& arguments, std::string_view newFile, int signal) {
  ProgramProcess process(folder, {}, program, arguments);
  auto begun = [&] {
    for (const std::string& path : temporaryFiles(folder)) {
      if (path.ends_with(newFile)) return true;
    }
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!begun() && std::chrono::steady_clock::now() < deadline) {
    // The pause is short so that the signal arrives while the run is still at work, even when the
    // run is brief.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The test fails here but goes on, so the process is still sent the signal and waited for.
  EXPECT_TRUE(begun()) << "no output was begun";
  process.sendSignal(signal);
  return process.finish();
}

}  // namespace

void expectBreakOffsLeaveTheFolder(const std::filesystem::path& folder, const std::string& program,
                                   const std::vector<std::string>& arguments, std::string_view newFile) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(signal);
    // A fresh snapshot for each signal makes the comparison cover that run alone.
    auto before = folderSnapshot(folder);
    RunResult run = endWhenBegun(folder, program, arguments, newFile, signal);
    EXPECT_EQ(run.signal, signal) << run.err;
    auto after = folderSnapshot(folder);
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

void expectAKilledRunToBeClearedByTheNext(const std::filesystem::path& folder, const std::string& program,
                                          const std::vector<std::string>& arguments, std::string_view newFile,
                                          const std::string& next, const std::vector<std::string>& nextArguments,
                                          const std::vector<std::string>& nextOutputs) {
  auto before = folderSnapshot(folder);
  RunResult killed = endWhenBegun(folder, program, arguments, newFile, SIGKILL);
  EXPECT_EQ(killed.signal, SIGKILL) << killed.err;
  // Listed before the next run, which is expected to remove these entries. Only the top level
  // counts, as one note is expected for each entry there.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".leemap-")) left.push_back(name);
  }
  // Without this, an empty list would let the search for notes below pass without checking
  // anything.
  EXPECT_FALSE(left.empty()) << "a killed run leaves its temporary files";
  RunResult cleared = runCommand(next, nextArguments, folder);
  EXPECT_EQ(cleared.exitStatus, 0) << cleared.err;
  for (const std::string& name : left) {
    // The comma after the name keeps a longer name that begins the same from matching.
    EXPECT_NE(cleared.err.find("note: removed " + name + ", "), std::string::npos) << name << ": " << cleared.err;
  }
  auto after = folderSnapshot(folder);
  // The outputs are taken out of both snapshots, so they may be new or may replace a file that
  // stood there before.
  for (const std::string& name : nextOutputs) {
    EXPECT_TRUE(after.contains(name)) << name << " was not written";
    after.erase(name);
    before.erase(name);
  }
  EXPECT_EQ(after, before) << snapshotChanges(before, after);
}

// Removed and changed entries come first and added ones after them, by name within each pass.
// Equal snapshots give an empty text.
std::string snapshotChanges(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
  std::string changes;
  for (const auto& [name, held] : before) {
    auto now = after.find(name);
    if (now == after.end()) {
      changes += "removed: " + name + "\n";
    } else if (now->second != held) {
      changes += "changed: " + name + "\n";
    }
  }
  for (const auto& [name, held] : after) {
    if (!before.contains(name)) changes += "added: " + name + "\n";
  }
  return changes;
}

std::vector<int16_t> cellsOf(const std::string& bytes) {
  std::vector<int16_t> cells;
  // An odd byte at the end is ignored, and empty input gives no cells.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Each byte is made unsigned first, since a negative char would fill the upper bits with ones.
    // Bytes F1 D8 give 0xD8F1, which is 55537 unsigned and -9999 as a signed cell.
    cells.push_back(static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                                               (static_cast<unsigned char>(bytes[i + 1]) << 8))));
  }
  return cells;
}

}  // namespace leemap::tools::testing
