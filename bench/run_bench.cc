// Whole runs of the program on a generated 3000 x 3000 elevation model, one wind in each
// quadrant, timed beside the time this machine needs just to read an input image and write an
// output image of the same sizes, and the peak memory of a 3000 x 3000 run beside a 10 x 10 run.
// The processor time of the runs is given apart, in the program (user) and in the kernel
// (system), since it depends less than the wall time on what else the machine does.
//
//   build/bench/leemap_run_bench [repetitions [folder]]
//   build/bench/leemap_run_bench --phases [repetitions [folder]]
//
// With a folder, the generated rasters are made and kept there (for profiling a single run).
// With --phases, the time of each part of a run is given instead (see phase_times.h).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_rasters.h"
#include "phase_times.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using leemap::bench::writeFile;

double secondsOf(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; }

struct Measure {
  double seconds = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  long peakKilobytes = 0;
};

/// Runs the program in `folder` with the answers on its standard input.
Measure runProgram(const fs::path& program, const fs::path& folder, const std::string& answers) {
  fs::path answersFile = folder / "answers.txt";
  writeFile(answersFile, answers);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(answersFile.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    dup2(in, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the run failed");
  return {seconds, secondsOf(usage.ru_utime), secondsOf(usage.ru_stime), usage.ru_maxrss};
}

/// Reading the input image to its end and writing an output image of rows x columns bytes.
double ioBaseline(const fs::path& folder, const std::string& name, size_t outputBytes) {
  auto start = Clock::now();
  std::vector<char> buffer(65536);
  int in = open((folder / (name + ".img")).c_str(), O_RDONLY);
  while (read(in, buffer.data(), buffer.size()) > 0) {
  }
  close(in);
  std::fill(buffer.begin(), buffer.end(), 2);
  int out = open((folder / "baseline.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t left = outputBytes; left > 0;) {
    size_t chunk = std::min(left, buffer.size());
    if (write(out, buffer.data(), chunk) != static_cast<ssize_t>(chunk)) throw std::runtime_error("write");
    left -= chunk;
  }
  close(out);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  fs::path program = fs::canonical(fs::path(argv[0])).parent_path().parent_path() / "leemap";
  bool phases = argc > 1 && std::strcmp(argv[1], "--phases") == 0;
  if (phases) {
    --argc;
    ++argv;
  }
  int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  bool keep = argc > 2;
  fs::path folder = keep ? fs::path(argv[2]) : fs::temp_directory_path() / ("leemap-bench-" + std::to_string(getpid()));
  leemap::bench::makeBenchFolder(folder);
  std::printf("program: %s\n", program.c_str());
  if (phases) {
    leemap::bench::printPhaseTimes(program, folder, repetitions);
    if (!keep) fs::remove_all(folder);
    return 0;
  }

  std::vector<double> baseline;
  for (int i = 0; i < repetitions; ++i) baseline.push_back(ioBaseline(folder, "big", 3000u * 3000u));
  double io = median(baseline);

  std::printf("3000 x 3000 cells, inflection angle 6, median of %d runs\n\n", repetitions);
  std::printf("%-34s %10s %8s %10s %10s %12s\n", "", "seconds", "ratio", "user s", "system s", "peak KiB");
  std::printf("%-34s %10.4f %8.2f %10s %10s %12s\n", "I/O baseline (read + write)", io, 1.0, "-", "-", "-");
  long peakBig = 0;
  for (int wind : {30, 120, 200, 300}) {
    std::vector<double> times, user, system;
    std::string answers = ".\nbig\nout\n" + std::to_string(wind) + "\n6\n";
    for (int i = 0; i < repetitions; ++i) {
      Measure m = runProgram(program, folder, answers);
      times.push_back(m.seconds);
      user.push_back(m.userSeconds);
      system.push_back(m.systemSeconds);
      peakBig = std::max(peakBig, m.peakKilobytes);
    }
    char label[64];
    std::snprintf(label, sizeof label, "wind %3d (%s mode)", wind, wind > 90 && wind < 270 ? "seek" : "sequential");
    std::printf("%-34s %10.4f %8.2f %10.4f %10.4f %12ld\n", label, median(times), median(times) / io, median(user),
                median(system), peakBig);
  }
  long peakSmall = 0;
  for (int wind : {30, 120, 200, 300}) {
    Measure m = runProgram(program, folder, ".\nsmall\nout\n" + std::to_string(wind) + "\n6\n");
    peakSmall = std::max(peakSmall, m.peakKilobytes);
  }
  std::printf("\npeak memory: 3000 x 3000 run %ld KiB, 10 x 10 run %ld KiB, difference %ld KiB\n", peakBig,
              peakSmall, peakBig - peakSmall);
  if (!keep) fs::remove_all(folder);
  return 0;
}
