#pragma once
// Runs the built program as its users do: in a folder, answers piped into standard input, the
// console output, the report on standard error and the exit status collected.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leemap::testing {

/// The path of the built program under test.
std::filesystem::path programPath();

struct RunLimits {
  std::optional<rlim_t> fileSizeBytes;  // RLIMIT_FSIZE
  std::optional<rlim_t> openFiles;      // RLIMIT_NOFILE
  // Wall time from the start: a program still running then has hung, and is killed.
  std::optional<std::chrono::milliseconds> time;
};

struct RunResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  bool hung = false;  // killed when its time ran out
};

/// A running program whose input is given piece by piece: the program under test, or another
/// program with its arguments.
class ProgramProcess {
 public:
  ProgramProcess(const std::filesystem::path& folder, const RunLimits& limits = {},
                 const std::filesystem::path& program = programPath(), const std::vector<std::string>& arguments = {});
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  void writeInput(std::string_view bytes);
  void closeInput();
  /// Stops reading the program's console output, as a closed console window would.
  void closeOutput();
  /// Collects output until standard output ends with `text` or the time is up; true if it does.
  bool waitForOutputEnding(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Collects output until the program writes a byte of its own to a file, by polling `path`.
  bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void sendSignal(int signal);
  /// Lowers a limit of the running program (a limit set before it starts would stop the loader).
  void setLimit(int resource, rlim_t value);
  /// The lowest descriptor number the running program has not opened.
  int lowestFreeDescriptor() const;
  /// Waits for the end, collecting the rest of the output; past the time limit the program is
  /// killed and the result says it hung.
  RunResult finish();

 private:
  void collect(int timeoutMs);
  bool pastDeadline() const;
  pid_t pid_ = -1;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  RunResult result_;
};

/// Runs the program in `folder` with `answers` as its whole standard input.
RunResult runProgram(const std::filesystem::path& folder, std::string_view answers, const RunLimits& limits = {});

/// Runs another program with its arguments in `folder`, `input` as its whole standard input.
RunResult runCommand(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& folder, std::string_view input = {});

}  // namespace leemap::testing
