// Whole runs of the program on a generated 3000 x 3000 elevation model, one wind in each
// quadrant, timed beside the time this machine needs just to read an input image and write an
// output image of the same sizes, and the peak memory of a 3000 x 3000 run beside a 10 x 10 run.
// The processor time of the runs is given apart, in the program (user) and in the kernel
// (system), since it depends less than the wall time on what else the machine does.
//
//   build/bench/leemap_run_bench [--against program] [--winds w,w,...] [--angle a]
//                                [--model path] [repetitions [folder]]
//   build/bench/leemap_run_bench --phases [repetitions [folder]]
//   build/bench/leemap_run_bench --sweeps [repetitions [folder]]
//
// With a folder, the generated rasters are made and kept there (for profiling a single run).
// With --against, another build of the program is timed in the same runs, for a before and after.
// With --winds and --angle, other wind directions (30,120,200,300 by default) and another
// inflection angle (6 by default) are timed. With --model, a real elevation model is timed
// instead of the generated one: the path of its Idrisi pair without the extension (say
// data/whitemtn/whitemtn for whitemtn.img and whitemtn.doc), copied into the folder as "model".
// With --phases, the time of each part of a run is given instead, and with --sweeps the time of
// the sweep alone, the least of many runs (see phase_times.h).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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

/// The texts of a list given as "a,b,c".
std::vector<std::string> listOf(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

/// The cells of an image from its documentation file: columns times rows.
size_t cellsOf(const fs::path& documentation) {
  std::ifstream in(documentation);
  long columns = 0, rows = 0;
  for (std::string line; std::getline(in, line);) {
    auto value = [&line] { return std::atol(line.substr(line.find(':') + 1).c_str()); };
    if (line.rfind("columns", 0) == 0) columns = value();
    if (line.rfind("rows", 0) == 0) rows = value();
  }
  if (columns <= 0 || rows <= 0) throw std::runtime_error("no rows and columns in " + documentation.string());
  return static_cast<size_t>(columns) * static_cast<size_t>(rows);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> programs = {fs::canonical(fs::path(argv[0])).parent_path().parent_path() / "leemap"};
  bool phases = false;
  bool sweeps = false;
  std::vector<std::string> winds = {"30", "120", "200", "300"};
  std::string angle = "6";
  fs::path model;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--phases") == 0) {
      phases = true;
    } else if (std::strcmp(argv[i], "--sweeps") == 0) {
      sweeps = true;
    } else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) {
      programs.push_back(fs::canonical(argv[++i]));
    } else if (std::strcmp(argv[i], "--winds") == 0 && i + 1 < argc) {
      winds = listOf(argv[++i]);
    } else if (std::strcmp(argv[i], "--angle") == 0 && i + 1 < argc) {
      angle = argv[++i];
    } else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
      model = argv[++i];
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  int repetitions = !positional.empty() ? std::max(1, std::atoi(positional[0].c_str())) : 7;
  bool keep = positional.size() > 1;
  fs::path folder =
      keep ? fs::path(positional[1]) : fs::temp_directory_path() / ("leemap-bench-" + std::to_string(getpid()));
  leemap::bench::makeBenchFolder(folder);
  std::string input = "big";
  std::string title = "3000 x 3000 cells";
  if (!model.empty()) {
    for (const char* extension : {".img", ".doc"}) {
      fs::copy_file(model.string() + extension, folder / (std::string("model") + extension),
                    fs::copy_options::overwrite_existing);
    }
    input = "model";
    title = model.filename().string();
  }
  const size_t cells = cellsOf(folder / (input + ".doc"));
  for (const fs::path& program : programs) std::printf("program: %s\n", program.c_str());
  if (phases || sweeps) {
    if (phases) leemap::bench::printPhaseTimes(programs[0], folder, repetitions);
    if (sweeps) leemap::bench::printSweepTimes(folder, repetitions);
    if (!keep) fs::remove_all(folder);
    return 0;
  }

  // The runs of every program and the baseline take turns, so that a change in the load of the
  // machine meets them all alike.
  std::vector<double> baseline;
  std::vector<std::vector<Series>> series(programs.size(), std::vector<Series>(winds.size()));
  for (int i = 0; i < repetitions; ++i) {
    baseline.push_back(ioBaseline(folder, input, cells).total());
    for (size_t w = 0; w < winds.size(); ++w) {
      for (size_t p = 0; p < programs.size(); ++p) {
        // Each program truncates the output of its own last run, as a program run alone does.
        std::string answers = ".\n" + input + "\nout" + std::to_string(p) + "\n" + winds[w] + "\n" + angle + "\n";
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

  std::printf("%s, inflection angle %s, median of %d runs\n\n", title.c_str(), angle.c_str(), repetitions);
  std::printf("%-34s %10s %8s %10s %10s %12s\n", "", "seconds", "ratio", "user s", "system s", "peak KiB");
  std::printf("%-34s %10.4f %8.2f %10s %10s %12s\n", "I/O baseline (read + write)", io, 1.0, "-", "-", "-");
  for (size_t p = 0; p < programs.size(); ++p) {
    if (programs.size() > 1) std::printf("%s\n", programs[p].c_str());
    long peakBig = 0;
    for (size_t w = 0; w < winds.size(); ++w) {
      const Series& s = series[p][w];
      peakBig = std::max(peakBig, s.peakKilobytes);
      char label[64];
      const double wind = std::atof(winds[w].c_str());
      std::snprintf(label, sizeof label, "wind %5s (%s mode)", winds[w].c_str(),
                    wind > 90 && wind < 270 ? "seek" : "sequential");
      std::printf("%-34s %10.4f %8.2f %10.4f %10.4f %12ld\n", label, median(s.seconds), median(s.seconds) / io,
                  median(s.user), median(s.system), peakBig);
    }
    long peakSmall = 0;
    for (const std::string& wind : winds) {
      ProgramRun m = runToTheEnd(programs[p], folder, ".\nsmall\nout\n" + wind + "\n" + angle + "\n");
      peakSmall = std::max(peakSmall, m.peakKilobytes);
    }
    std::printf(
        "peak memory: %s run %ld KiB, 10 x 10 run %ld KiB, difference "
        "%ld KiB\n\n",
        title.c_str(), peakBig, peakSmall, peakBig - peakSmall);
  }
  if (!keep) fs::remove_all(folder);
  return 0;
}
