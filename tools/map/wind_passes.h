#pragma once
// The sweeps of a run of several winds, on every core, in memory that grows with the raster's
// width but not with its height.
//
// The winds of one processing row order (rows top down: winds from 270 through 0 to 90; bottom up:
// winds from beyond 90 to below 270) sweep the raster together in a pass, at most PassWinds of
// them at a time: the pass reads a chunk of rows once, and each wind's sweep classifies the chunk
// on a thread of its own, while the pass's reading thread reads the chunk after and its writing
// thread writes the chunk before (see chunk_pipeline.h).
//
// The last pass writes the output, every band of each chunk at once, so that a format that keeps
// the bands of a cell together writes each block once; the passes before it keep the cells each
// of their winds protects, a bit a cell, in a work file that the last pass reads back beside its
// own classes (see class_sinks.h). The passes before the last run two at a time, one of each row
// order side by side, each reading through a dataset handle of its own; the last pass, down the
// raster where any wind's rows go down, runs alone on every thread.
//
//   passes before the last    chunk 1   chunk 2   chunk 3 ...
//     read                    [1]       [2]       [3]
//     sweep each wind                   [1]       [2]       [3]
//     keep the planes                             [1]       [2]       [3]
//   the last pass             the same, reading the kept planes with its elevations, and writing
//                             every band (or the rose's shares) of each chunk
//
// Every wind's classes are those of a run of that wind alone, whatever the threads: each sweep
// takes its rows in processing order, one thread at a time.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/class_raster.h"
#include "common/tool_messages.h"
#include "common/tool_status.h"
#include "map/class_sinks.h"
#include "map/measure_sinks.h"
#include "exposure/shelter_measures.h"
#include "map/elevation_source.h"
#include "map/measure_list.h"
#include "map/progress_meter.h"
#include "numeric/real_num.h"

namespace leemap::tools {

/// The most winds that sweep in one pass: what bounds the memory of a pass (each wind's sweep and
/// chunk of classes, and a row of its band's blocks in GDAL's cache).
inline constexpr int PassWinds = 16;

struct WindRun {
  std::string sourcePath;
  ElevationSource* source = nullptr;
  std::vector<RealNum> winds;  // in the order of the output's bands
  RealNum angle;
  // The measures that each wind's sweep keeps besides its classes, in this order (depth, distance,
  // angle), and how it takes them.
  std::vector<Measure> kept;
  MeasureChoice choice;
  int threads = 1;  // that sweep the winds
  ToolMessages* messages = nullptr;
  ProgressMeter* meter = nullptr;
  double progressShare = 1;  // the share of the whole run that the passes make
};

/// What the passes of a run will hold at their largest, worked out before they hold any of it.
struct PassesHolding {
  std::size_t bytes = 0;  // of the passes that run at once: their chunks of rows, their sweeps and
                          // the source's rows that they decode
  int widestPass = 0;     // the most winds of one pass
  int sources = 1;        // handles of the source that decode at once: two where passes run side by side
};

class WindPasses {
 public:
  /// What the passes of the run's winds will hold: the passes before the last two at a time side
  /// by side, each its chunks of rows, its winds' sweeps and its handle's decoded rows, and the
  /// last alone, which also holds what the passes before it kept of its chunks, and the sums of
  /// the rows it adds up into one band (`oneBand`: the shares of a rose, or measures' means);
  /// nothing and the reason when the model cannot take the raster or a wind.
  static std::optional<PassesHolding> holding(const WindRun& run, bool oneBand, std::string& problem);

  /// Starts the sweep of every wind once, so that a raster the model refuses for any of them is
  /// refused before anything is written, and plans the passes; nothing (said on the messages)
  /// when the model refuses the raster.
  static std::unique_ptr<WindPasses> plan(const WindRun& run);
  ~WindPasses();
  WindPasses(const WindPasses&) = delete;
  WindPasses& operator=(const WindPasses&) = delete;

  /// Writes wind i's classes to band i + 1.
  ToolStatus writeBands(ClassRasterWriter& writer);
  /// Writes wind i's measure m, among those the sweeps keep, to band i x kept + m + 1.
  ToolStatus writeMeasureBands(ClassRasterWriter& writer);
  /// Writes for each measure kept a band of its means over the terms (see measure_sinks.h).
  ToolStatus writeMeasureMeans(const std::vector<MeanTerm>& terms, bool positiveSum, ClassRasterWriter& writer);
  /// Writes the share band: in each cell with data, the weights of the terms whose wind protects
  /// it, added in the terms' order, over `totalWeight`.
  ToolStatus writeShares(const std::vector<ShareTerm>& terms, double totalWeight, ClassRasterWriter& writer);

 private:
  struct Shared;
  struct PassThreads;
  class SweepPass;
  explicit WindPasses(const WindRun& run);
  /// Sweeps every pass into the sink: those before the last, of the two row orders side by side,
  /// and then the last, which writes the output; the first failure said.
  ToolStatus run(ClassSink& sink, Shared& shared);
  /// Orders the passes so that the last, which writes the output, goes down the raster where any
  /// pass does (`rowsTopDown`), or up it.
  void writeLast(bool rowsTopDown);
  /// Runs the passes into the sink made over the planes that the passes before the last keep, in a
  /// work file beside the output where there are such passes.
  ToolStatus writeThrough(ClassRasterWriter& writer,
                          const std::function<std::unique_ptr<ClassSink>(KeptPlanes&)>& sinkOf);
  /// The same for the measures that the passes before the last keep.
  ToolStatus measureThrough(ClassRasterWriter& writer,
                            const std::function<std::unique_ptr<ClassSink>(KeptMeasures&)>& sinkOf);
  /// Sweeps the passes (their indexes) side by side, or one after the other on one thread; the
  /// first failure in their order said.
  ToolStatus sweepSideBySide(const std::vector<std::size_t>& passes, ClassSink& sink, Shared& shared,
                             PassThreads& threads);
  /// Counts a chunk's rows done and shows the progress of the run.
  void chunkDone(Shared& shared, int rows);

  WindRun run_;
  std::vector<WindPass> passes_;
};

}  // namespace leemap::tools
