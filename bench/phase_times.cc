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
/// folder, so that each run starts with memory of its own, like the program.
PhaseSeconds timeStreamSteps(int wind, bool withSweep) {
  PhaseSeconds seconds{};
  auto streams = std::make_unique<RowStreams>();
  auto lines = std::make_unique<SweepLines<int16_t>>(MaxCells);
  mustSucceed(allocateRowBuffers(*streams), "allocateRowBuffers");
  GisEnvironment env;
  mustSucceed(readEnvironment(".\\", env), "readEnvironment");
  RasterDoc doc;
  CellSize cellSize;
  mustSucceed(readDocumentation(env, "big", doc, cellSize).failure, "readDocumentation");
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
  CellSize ground = groundCellSize(doc, units, cellSize);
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
  const int32_t together = rowsInLockStep(sweep);
  for (int32_t k = 1; k <= doc.rows;) {
    Clock::time_point read = Clock::now();
    int32_t count = 0;
    mustSucceed(takeRows(*streams, k, k == 1 ? 1 : MaxBlockRows, count), "takeRows");
    seconds[ReadRows] += secondsSince(read);
    for (int32_t end = k + count; k < end;) {
      Clock::time_point classify = Clock::now();
      int32_t first = k;
      if (!withSweep) {
        std::memset(classRowPlace(*streams, k) + 1, Exposed, static_cast<size_t>(doc.columns));
        ++k;
      } else if (together > 1 && k > 1 && end - k >= together) {
        RowBlock block;
        block.first = k;
        for (int32_t n = 0; n < LockStepRows; ++n) {
          block.elevation[n] = elevationRow(*streams, k + n);
          block.classRow[n] = classRowPlace(*streams, k + n);
          block.withData[n] = nullptr;
        }
        classifySweepBlock(sweep, block);
        k += together;
      } else {
        classifySweepRow(sweep, k, elevationRow(*streams, k), classRowPlace(*streams, k));
        ++k;
      }
      Clock::time_point write = Clock::now();
      for (int32_t j = first; j < k; ++j) mustSucceed(storeRows(*streams, j), "storeRows");
      seconds[SweepRows] += std::chrono::duration<double>(write - classify).count();
      seconds[WriteRows] += secondsSince(write);
    }
  }

  start = Clock::now();
  mustSucceed(closeRowStreams(*streams), "closeRowStreams");
  mustSucceed(documentOutput(frame.windDirection, frame.inflectionAngle, env, output, doc), "documentOutput");
  seconds[CloseAndDocument] = secondsSince(start);
  return seconds;
}

PhaseSeconds timeStreamStepsInChild(const fs::path& folder, int wind, bool withSweep) {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    if (chdir(folder.c_str()) != 0) _exit(126);
    PhaseSeconds seconds = timeStreamSteps(wind, withSweep);
    bool sent = write(channel[1], seconds.data(), sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  PhaseSeconds seconds{};
  bool received = read(channel[0], seconds.data(), sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the steps failed");
  return seconds;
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
    std::printf("%-28s", "");
    for (int wind : Winds) std::printf(" %9s %3d", "wind", wind);
    std::printf("\n");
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

}  // namespace leemap::bench
