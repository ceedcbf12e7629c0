// Whole runs of the program on a generated 3000 x 3000 elevation model, one wind in each
// quadrant, timed beside the time this machine needs just to read an input image and write an
// output image of the same sizes, and the peak memory of a 3000 x 3000 run beside a 10 x 10 run.
// The processor time of the runs is given apart, in the program (user) and in the kernel
// (system), since it depends less than the wall time on what else the machine does.
//
//   build/bench/leemap_run_bench [--against program] [repetitions [folder]]
//   build/bench/leemap_run_bench --phases [repetitions [folder]]
//
// With a folder, the generated rasters are made and kept there (for profiling a single run).
// With --against, another build of the program is timed in the same runs, for a before and after.
// With --phases, the time of each part of a run is given instead (see phase_times.h).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "phase_times.h"

namespace {

namespace fs = std::filesystem;

using leemap::bench::ioBaseline;
using leemap::bench::median;
using leemap::bench::ProgramRun;
using leemap::bench::runProgram;

/// A run of the program that must reach its normal end.
ProgramRun runToTheEnd(const fs::path& program, const fs::path& folder, const std::string& answers) {
  ProgramRun run = runProgram(program, folder, answers);
  if (run.exitStatus != 0) throw std::runtime_error("the run failed with status " + std::to_string(run.exitStatus));
  return run;
}

/// The figures of one program for one wind.
struct Series {
  std::vector<double> seconds, user, system;
  long peakKilobytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> programs = {fs::canonical(fs::path(argv[0])).parent_path().parent_path() / "leemap"};
  bool phases = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--phases") == 0) {
      phases = true;
    } else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) {
      programs.push_back(fs::canonical(argv[++i]));
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  int repetitions = !positional.empty() ? std::max(1, std::atoi(positional[0].c_str())) : 7;
  bool keep = positional.size() > 1;
  fs::path folder =
      keep ? fs::path(positional[1]) : fs::temp_directory_path() / ("leemap-bench-" + std::to_string(getpid()));
  leemap::bench::makeBenchFolder(folder);
  for (const fs::path& program : programs) std::printf("program: %s\n", program.c_str());
  if (phases) {
    leemap::bench::printPhaseTimes(programs[0], folder, repetitions);
    if (!keep) fs::remove_all(folder);
    return 0;
  }

  // The runs of every program and the baseline take turns, so that a change in the load of the
  // machine meets them all alike.
  constexpr int Winds[] = {30, 120, 200, 300};
  std::vector<double> baseline;
  std::vector<std::vector<Series>> series(programs.size(), std::vector<Series>(std::size(Winds)));
  for (int i = 0; i < repetitions; ++i) {
    baseline.push_back(ioBaseline(folder, "big", 3000u * 3000u).total());
    for (size_t w = 0; w < std::size(Winds); ++w) {
      for (size_t p = 0; p < programs.size(); ++p) {
        // Each program truncates the output of its own last run, as a program run alone does.
        std::string answers = ".\nbig\nout" + std::to_string(p) + "\n" + std::to_string(Winds[w]) + "\n6\n";
        ProgramRun m = runToTheEnd(programs[p], folder, answers);
        Series& s = series[p][w];
        s.seconds.push_back(m.seconds);
        s.user.push_back(m.userSeconds);
        s.system.push_back(m.systemSeconds);
        s.peakKilobytes = std::max(s.peakKilobytes, m.peakKilobytes);
      }
    }
  }
  double io = median(baseline);

  std::printf("3000 x 3000 cells, inflection angle 6, median of %d runs\n\n", repetitions);
  std::printf("%-34s %10s %8s %10s %10s %12s\n", "", "seconds", "ratio", "user s", "system s", "peak KiB");
  std::printf("%-34s %10.4f %8.2f %10s %10s %12s\n", "I/O baseline (read + write)", io, 1.0, "-", "-", "-");
  for (size_t p = 0; p < programs.size(); ++p) {
    if (programs.size() > 1) std::printf("%s\n", programs[p].c_str());
    long peakBig = 0;
    for (size_t w = 0; w < std::size(Winds); ++w) {
      const Series& s = series[p][w];
      peakBig = std::max(peakBig, s.peakKilobytes);
      char label[64];
      std::snprintf(label, sizeof label, "wind %3d (%s mode)", Winds[w],
                    Winds[w] > 90 && Winds[w] < 270 ? "seek" : "sequential");
      std::printf("%-34s %10.4f %8.2f %10.4f %10.4f %12ld\n", label, median(s.seconds), median(s.seconds) / io,
                  median(s.user), median(s.system), peakBig);
    }
    long peakSmall = 0;
    for (int wind : Winds) {
      ProgramRun m = runToTheEnd(programs[p], folder, ".\nsmall\nout\n" + std::to_string(wind) + "\n6\n");
      peakSmall = std::max(peakSmall, m.peakKilobytes);
    }
    std::printf("peak memory: 3000 x 3000 run %ld KiB, 10 x 10 run %ld KiB, difference %ld KiB\n\n", peakBig, peakSmall,
                peakBig - peakSmall);
  }
  if (!keep) fs::remove_all(folder);
  return 0;
}
