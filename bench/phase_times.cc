#include "phase_times.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "driver/documented_grid.h"
#include "exposure/cell_geometry.h"
#include "exposure/sweep.h"
#include "exposure/wind_frame.h"
#include "idrisi/doc_reader.h"
#include "idrisi/doc_writer.h"
#include "idrisi/environment.h"
#include "idrisi/raster_checks.h"
#include "raster/row_streams.h"

namespace leemap::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::array Winds = {30, 120, 200, 300};

enum Phase { StartAndDialogue, OpenStreams, ReadRows, SweepRows, WriteRows, CloseAndDocument, PhaseCount };
constexpr std::array<const char*, PhaseCount> PhaseNames = {
    "process start and dialogue", "opening the streams", "reading rows", "the sweep", "writing rows",
    "closing, documentation"};

using PhaseSeconds = std::array<double, PhaseCount>;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void mustSucceed(const std::optional<Failure>& failure, const char* what) {
  if (failure) {
    std::fprintf(stderr, "%s: runtime error %d\n", what, failure->code);
    _exit(1);
  }
}

/// The program's steps from the opening of the streams to the output documentation, as the run
/// takes them, each timed on its own; the sweep's start counts to the sweep. Without the sweep,
/// every class row is set to Exposed instead: the streams alone. Run in a child process in the
/// folder: for the phases a child of its own, so that it starts with memory of its own, like the
/// program.
PhaseSeconds timeStreamSteps(int wind, bool withSweep) {
  PhaseSeconds seconds{};
  auto streams = std::make_unique<RowStreams>();
  auto lines = std::make_unique<SweepLines<int16_t>>(MaxCells);
  mustSucceed(allocateRowBuffers(*streams), "allocateRowBuffers");
  GisEnvironment env;
  mustSucceed(readEnvironment(".\\", env), "readEnvironment");
  RasterDoc doc;
  mustSucceed(readDocumentation(env, "big", doc).failure, "readDocumentation");
  UnitTexts units;
  if (!checkUnits(doc, units).empty()) throw std::runtime_error("units refused");
  WindFrame frame = windFrameOf(RealNum(wind), RealNum(6));

  // Each kind of run writes an output of its own, which it truncates in its next run.
  const char* output = withSweep ? "out" : "alone";
  Clock::time_point start = Clock::now();
  mustSucceed(openRowStreams(*streams, rasterPath(env.drive, env.folder, "big", env.imageExt),
                             rasterPath(env.drive, env.folder, output, env.imageExt),
                             rasterPath(env.drive, env.folder, output, env.docExt), doc.rows, doc.columns,
                             frame.rowsTopDown, frame.columnsLeftToRight),
              "openRowStreams");
  seconds[OpenStreams] = secondsSince(start);

  start = Clock::now();
  CellSize ground = groundCellSize(documentedGrid(doc, units));
  Sweep<int16_t> sweep = startSweep({doc.rows, doc.columns, ground, frame.mappedDirection, frame.tanInflection}, *lines);
  // Rows whose columns go right to left stay as they lie: the sweep takes them so, as in the
  // program.
  if (!streams->columnsLeftToRight) {
    takeTurnedRows(sweep);
    streams->rowsTurnedBySweep = true;
  }
  seconds[SweepRows] = secondsSince(start);
  // The rows go as the program takes them: a take of rows, the sweep's blocks or rows, each row
  // stored once classified.
  auto rowAt = [&](int32_t k) { return SweepRow<int16_t>{elevationRow(*streams, k), classRowPlace(*streams, k)}; };
  Clock::time_point classify;
  auto store = [&](int32_t k) {
    Clock::time_point write = Clock::now();
    seconds[SweepRows] += std::chrono::duration<double>(write - classify).count();
    mustSucceed(storeRows(*streams, k), "storeRows");
    classify = Clock::now();
    seconds[WriteRows] += std::chrono::duration<double>(classify - write).count();
    return true;
  };
  for (int32_t k = 1; k <= doc.rows;) {
    Clock::time_point read = Clock::now();
    int32_t count = 0;
    mustSucceed(takeRows(*streams, k, k == 1 ? 1 : MaxBlockRows, count), "takeRows");
    seconds[ReadRows] += secondsSince(read);
    classify = Clock::now();
    if (withSweep) {
      k = classifySweepRows(sweep, k, k + count - 1, rowAt, store) + 1;
      continue;
    }
    for (int32_t end = k + count; k < end; ++k) {
      std::memset(classRowPlace(*streams, k) + 1, Exposed, static_cast<size_t>(doc.columns));
      store(k);
    }
  }

  start = Clock::now();
  mustSucceed(closeRowStreams(*streams), "closeRowStreams");
  mustSucceed(documentOutput(frame.windDirection, frame.inflectionAngle, env, output, doc), "documentOutput");
  seconds[CloseAndDocument] = secondsSince(start);
  return seconds;
}

/// The `count` results of `produce(i)`, each trivially copyable, made in turn in a child process
/// in the folder.
template <typename Result, typename Produce>
std::vector<Result> resultsFromChild(const fs::path& folder, int count, Produce produce) {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    if (chdir(folder.c_str()) != 0) _exit(126);
    bool sent = true;
    for (int i = 0; i < count && sent; ++i) {
      Result result = produce(i);
      sent = write(channel[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    }
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  std::vector<Result> results(static_cast<size_t>(count));
  bool received = true;
  for (Result& result : results) {
    received = received && read(channel[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  }
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the steps failed");
  return results;
}

PhaseSeconds timeStreamStepsInChild(const fs::path& folder, int wind, bool withSweep) {
  return resultsFromChild<PhaseSeconds>(folder, 1, [&](int) { return timeStreamSteps(wind, withSweep); })[0];
}

using SweepSeconds = std::array<double, Winds.size()>;

/// The sweep's times of `repetitions` runs for each wind, in one child process that takes the
/// winds in turn, so that the sweep runs warm, as in a long run.
std::vector<SweepSeconds> sweepSecondsInChild(const fs::path& folder, int repetitions) {
  return resultsFromChild<SweepSeconds>(folder, repetitions, [](int) {
    SweepSeconds seconds{};
    for (size_t w = 0; w < Winds.size(); ++w) seconds[w] = timeStreamSteps(Winds[w], true)[SweepRows];
    return seconds;
  });
}

/// The heading of a table with a column for each wind.
void printWindsHeading() {
  std::printf("%-28s", "");
  for (int wind : Winds) std::printf(" %9s %3d", "wind", wind);
  std::printf("\n");
}

/// A run of the program that answers every question and ends where the streams open, since the
/// raster "noimage" has its documentation file but no image: the process start and the dialogue.
double timeStartAndDialogue(const fs::path& program, const fs::path& folder, int wind) {
  ProgramRun run = runProgram(program, folder, ".\nnoimage\nout\n" + std::to_string(wind) + "\n6\n");
  // Code 2: the image is not there.
  if (run.exitStatus != 2) throw std::runtime_error("the dialogue run did not end at the streams");
  return run.seconds;
}

}  // namespace

void printPhaseTimes(const fs::path& program, const fs::path& folder, int repetitions) {
  fs::copy_file(folder / "big.doc", folder / "noimage.doc", fs::copy_options::overwrite_existing);
  std::array<PhaseSeconds, Winds.size()> medians{}, alone{};
  std::vector<double> baseline, baselineRead, baselineWrite;
  for (size_t w = 0; w < Winds.size(); ++w) {
    std::array<std::vector<double>, PhaseCount> samples, aloneSamples;
    // First runs leave the outputs of this wind, which the measured runs truncate as the
    // program's runs do.
    timeStreamStepsInChild(folder, Winds[w], true);
    timeStreamStepsInChild(folder, Winds[w], false);
    for (int i = 0; i < repetitions; ++i) {
      samples[StartAndDialogue].push_back(timeStartAndDialogue(program, folder, Winds[w]));
      PhaseSeconds seconds = timeStreamStepsInChild(folder, Winds[w], true);
      PhaseSeconds streamsAlone = timeStreamStepsInChild(folder, Winds[w], false);
      for (int p = OpenStreams; p < PhaseCount; ++p) {
        samples[p].push_back(seconds[p]);
        aloneSamples[p].push_back(streamsAlone[p]);
      }
      IoSeconds io = ioBaseline(folder, "big", 3000u * 3000u);
      baseline.push_back(io.total());
      baselineRead.push_back(io.read);
      baselineWrite.push_back(io.write);
    }
    for (int p = 0; p < PhaseCount; ++p) {
      medians[w][p] = median(samples[p]) * 1000;
      if (p != StartAndDialogue) alone[w][p] = median(aloneSamples[p]) * 1000;
    }
  }

  auto printTable = [&](const std::array<PhaseSeconds, Winds.size()>& table, int firstPhase, const char* sumName) {
    printWindsHeading();
    std::array<double, Winds.size()> sums{};
    for (int p = firstPhase; p < PhaseCount; ++p) {
      if (p == SweepRows && firstPhase != StartAndDialogue) continue;
      std::printf("%-28s", PhaseNames[p]);
      for (size_t w = 0; w < Winds.size(); ++w) {
        std::printf(" %13.1f", table[w][p]);
        sums[w] += table[w][p];
      }
      std::printf("\n");
    }
    std::printf("%-28s", sumName);
    for (double sum : sums) std::printf(" %13.1f", sum);
    std::printf("\n");
  };
  std::printf("3000 x 3000 cells, inflection angle 6: ms, median of %d runs\n\n", repetitions);
  printTable(medians, StartAndDialogue, "sum of the medians");
  std::printf("\nThe streams alone, every class row set without a sweep:\n");
  printTable(alone, OpenStreams, "opening to closing");
  std::printf("%-28s %13.1f  (reading 18 MB %.1f, writing 9 MB %.1f, in 64 KiB pieces)\n", "I/O baseline",
              median(baseline) * 1000, median(baselineRead) * 1000, median(baselineWrite) * 1000);
}

void printSweepTimes(const fs::path& folder, int repetitions) {
  std::vector<SweepSeconds> all = sweepSecondsInChild(folder, repetitions);
  SweepSeconds least{}, middle{};
  for (size_t w = 0; w < Winds.size(); ++w) {
    std::vector<double> times;
    for (const auto& run : all) times.push_back(run[w]);
    least[w] = *std::min_element(times.begin(), times.end());
    middle[w] = median(times);
  }
  std::printf("3000 x 3000 cells, inflection angle 6: the sweep alone, ms, of %d runs in one process\n\n",
              repetitions);
  printWindsHeading();
  auto printRow = [](const char* name, const SweepSeconds& seconds, double scale) {
    std::printf("%-28s", name);
    for (double value : seconds) std::printf(" %13.3f", value * scale);
    std::printf("\n");
  };
  printRow("least", least, 1e3);
  printRow("median", middle, 1e3);
  printRow("least, ns a cell", least, 1e9 / (3000.0 * 3000.0));
}

}  // namespace leemap::bench
