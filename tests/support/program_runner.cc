/*
 * Starts a program as a child process with pipes on its standard streams, feeds it input, and
 * gathers its output and the way it ended. The constructor forks and connects the pipes; the
 * methods that write or wait read pending output through collect into result_. finish closes the
 * input, drains both outputs, reaps the child and returns the result. A descriptor of -1 is closed
 * and a pid_ of -1 is already reaped, which the loops and the destructor go by.
 */
#include "support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <stdexcept>
#include <thread>

namespace leemap::testing {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::filesystem::path programPath() { return LEEMAP_PROGRAM; }

ProgramProcess::ProgramProcess(const std::filesystem::path& folder, const RunLimits& limits,
                               const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  int in[2], out[2], err[2];
  // The flag closes the pipe ends at execv, while the dup2 copies stay open. Without it the
  // program would keep a write end of its own input and never see that input end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string where = folder.string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // 126 and 127 tell a folder that cannot be entered from a program that cannot be started;
    // _exit leaves the parent's exit handlers and buffered output alone.
    if (chdir(where.c_str()) != 0) _exit(126);
    if (limits.fileSizeBytes) {
      rlimit limit{*limits.fileSizeBytes, *limits.fileSizeBytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.openFiles) {
      rlimit limit{*limits.openFiles, *limits.openFiles};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The program starts with the signal dispositions of a shell: all default.
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // With the child's ends closed here, reading the output pipes reports their end once the program
  // has closed them or gone.
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  if (limits.time) deadline_ = std::chrono::steady_clock::now() + *limits.time;
  // A test's writes must not die with the program: a closed pipe is an error to ignore.
  signal(SIGPIPE, SIG_IGN);
}

ProgramProcess::~ProgramProcess() {
  // True only when finish has not reaped the child; it is then killed and reaped here, so that it
  // does not outlive this object.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  closeFd(input_);
  closeFd(output_);
  closeFd(error_);
}

bool ProgramProcess::pastDeadline() const { return deadline_ && std::chrono::steady_clock::now() > *deadline_; }

void ProgramProcess::writeInput(std::string_view bytes) {
  while (!bytes.empty() && input_ >= 0 && !pastDeadline()) {
    pollfd fds[3] = {{input_, POLLOUT, 0}, {output_, POLLIN, 0}, {error_, POLLIN, 0}};
    if (poll(fds, 3, 1000) < 0 && errno != EINTR) break;
    if (fds[0].revents & (POLLERR | POLLHUP)) {
      closeFd(input_);
      break;
    }
    if (fds[0].revents & POLLOUT) {
      ssize_t put = ::write(input_, bytes.data(), bytes.size());
      if (put < 0 && errno != EAGAIN && errno != EINTR) {
        closeFd(input_);
        break;
      }
      if (put > 0) bytes.remove_prefix(static_cast<size_t>(put));
    }
    if ((fds[1].revents | fds[2].revents) != 0) collect(0);
  }
}

void ProgramProcess::closeInput() { closeFd(input_); }

void ProgramProcess::closeOutput() { closeFd(output_); }

void ProgramProcess::collect(int timeoutMs) {
  pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
  int ready = poll(fds, 2, timeoutMs);
  if (ready <= 0) return;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    // A hang-up is read too, as bytes may still be waiting; only a read of 0 marks the end of the
    // stream.
    if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      (i == 0 ? result_.out : result_.err).append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      closeFd(i == 0 ? output_ : error_);
    }
  }
}

bool ProgramProcess::waitForOutputEnding(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!result_.out.ends_with(text)) {
    if (std::chrono::steady_clock::now() > deadline || (output_ < 0 && error_ < 0)) return false;
    collect(50);
  }
  return true;
}

bool ProgramProcess::waitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::error_code ignored;
  while (!std::filesystem::exists(path, ignored) || std::filesystem::file_size(path, ignored) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Also paces the polling: with both outputs closed, poll just sleeps the 5 ms.
    collect(5);
  }
  return true;
}

void ProgramProcess::sendSignal(int signal) { kill(pid_, signal); }

// With 0, 1, 2 and 4 open this gives 3, the number the next open would get.
int ProgramProcess::lowestFreeDescriptor() const {
  std::set<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd")) {
    open.insert(std::stoi(entry.path().filename().string()));
  }
  int fd = 0;
  while (open.count(fd) != 0) ++fd;
  return fd;
}

void ProgramProcess::setLimit(int resource, rlim_t value) {
  rlimit limit{value, value};
  if (prlimit(pid_, static_cast<__rlimit_resource>(resource), &limit, nullptr) != 0)
    throw std::runtime_error("prlimit");
}

RunResult ProgramProcess::finish() {
  closeInput();
  while (output_ >= 0 || error_ >= 0) {
    if (pastDeadline()) {
      // A program killed here reports signal SIGKILL and exit status -1 beside hung.
      result_.hung = true;
      kill(pid_, SIGKILL);
      closeFd(output_);
      closeFd(error_);
      break;
    }
    collect(deadline_ ? 50 : 1000);
  }
  int status = 0;
  // Reaped only after the outputs are drained: a program blocked on a full pipe would never end.
  waitpid(pid_, &status, 0);
  // Keeps the destructor from signalling a number the system may have given to another process.
  pid_ = -1;
  if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return result_;
}

RunResult runProgram(const std::filesystem::path& folder, std::string_view answers, const RunLimits& limits) {
  ProgramProcess process(folder, limits);
  process.writeInput(answers);
  return process.finish();
}

RunResult runCommand(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& folder, std::string_view input) {
  // Empty limits set no deadline, so finish waits as long as the program runs.
  ProgramProcess process(folder, {}, program, arguments);
  process.writeInput(input);
  return process.finish();
}

}  // namespace leemap::testing
