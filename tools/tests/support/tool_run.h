#pragma once
// What the tools' tests share beyond fresh folders and runs of built programs (tests/support).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace leemap::tools::testing {

using leemap::testing::cellBytes;
using leemap::testing::programPath;
using leemap::testing::ProgramProcess;
using leemap::testing::RunLimits;
using leemap::testing::RunResult;
using leemap::testing::runCommand;
using leemap::testing::TempFolder;

/// Runs a tool as runCommand does, killed (the result says it hung) when it has not ended within
/// `limit`: a run that a fault keeps waiting, on a FIFO for instance, fails instead of hanging.
RunResult runCommandWithin(std::chrono::seconds limit, const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, const std::filesystem::path& folder);

/// Runs leemap in `folder` on the raster `input` found through the folder's idrisi.env, answering
/// a wind from 200 degrees and an inflection angle of 6 degrees.
RunResult runLeemap(const std::filesystem::path& folder, const std::string& input, const std::string& output);

/// The lines of a text whose every line ends in CR LF; a line end of another kind fails the test.
std::vector<std::string> crlfLines(const std::string& text);

/// Every entry below a folder, by its path from the folder, with what it holds: a regular
/// file's bytes (its size and checksum, beyond 64 KiB), a link's target behind "-> ", or
/// "folder" and "other". Taken before and after a run, it shows every file the run changed,
/// added or removed.
std::map<std::string, std::string> folderSnapshot(const std::filesystem::path& folder);

/// The temporary files and folders of runs in `folder`, by their paths from it: the entries
/// named .leemap-..., and everything below those that are folders.
std::vector<std::string> temporaryFiles(const std::filesystem::path& folder);

/// Runs a tool in `folder` once for each break-off signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE),
/// sent as soon as a temporary file whose path ends in `newFile` (such as "/new/out.png", the new
/// file of the output out.png) stands there; the run must end by that signal and leave the folder
/// as it was.
void expectBreakOffsLeaveTheFolder(const std::filesystem::path& folder, const std::string& program,
                                   const std::vector<std::string>& arguments, std::string_view newFile);

/// Runs a tool in `folder` and ends it by SIGKILL, which no handler sees, as soon as a temporary
/// file whose path ends in `newFile` stands there; its temporary files stay. Then runs `next` (a
/// tool to another output in that folder, in `nextOutputs`), which must remove them all with a note
/// for each and leave everything else as it was.
void expectAKilledRunToBeClearedByTheNext(const std::filesystem::path& folder, const std::string& program,
                                          const std::vector<std::string>& arguments, std::string_view newFile,
                                          const std::string& next, const std::vector<std::string>& nextArguments,
                                          const std::vector<std::string>& nextOutputs);

/// The entries that differ between two snapshots, one line each, for a failure message.
std::string snapshotChanges(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after);

/// The signed 16-bit cells of image bytes, low byte first.
std::vector<int16_t> cellsOf(const std::string& bytes);

}  // namespace leemap::tools::testing
