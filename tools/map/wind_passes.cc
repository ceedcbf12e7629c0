#include "map/wind_passes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include "common/gdal_errors.h"
#include "map/chunk_pipeline.h"
#include "map/map_sweep.h"
#include "map/work_file.h"
#include "map/worker_pool.h"

namespace leemap::tools {
namespace {

/// The threads beside the one that reads and writes: none for one thread, and never more than
/// there are tasks for at once.
int poolThreads(int threads, std::size_t tasks) {
  return threads <= 1 ? 0 : std::min(threads, static_cast<int>(std::max<std::size_t>(tasks, 1)));
}

/// The passes of winds of the two row orders (indexes of the run's winds), each order's in passes
/// of as even a size as PassWinds allows.
std::vector<WindPass> passesOf(const std::vector<int>& topDown, const std::vector<int>& bottomUp) {
  std::vector<WindPass> passes;
  for (const auto& [winds, rowsTopDown] : {std::pair{&topDown, true}, std::pair{&bottomUp, false}}) {
    auto count = static_cast<int>(winds->size());
    int passCount = (count + PassWinds - 1) / PassWinds;
    for (int pass = 0, taken = 0; pass < passCount; ++pass) {
      int size = (count - taken) / (passCount - pass);
      passes.push_back({rowsTopDown, std::vector<int>(winds->begin() + taken, winds->begin() + taken + size)});
      taken += size;
    }
  }
  return passes;
}

/// The bytes a chunk's buffer holds for a row of a pass of `winds` winds: the row's elevations and
/// marks of data, each wind's classes and `kept` measures of it, and what the sink holds of it.
std::size_t passRowBytes(const RasterGeometry& geometry, std::size_t winds, std::size_t kept,
                         std::size_t sinkRowBytes) {
  std::size_t elevationBytes = geometry.wholeElevations ? sizeof(int16_t) : sizeof(RealNum);
  return static_cast<std::size_t>(geometry.columns) * (elevationBytes + 1 + winds * (1 + sizeof(float) * kept)) +
         sinkRowBytes;
}

/// The bytes of a pass's buffers over chunks of rows of `rowBytes`, with the entry of each row
/// before its first cell.
std::size_t chunkBufferBytes(const RasterGeometry& geometry, std::size_t rowBytes) {
  auto rows = static_cast<std::size_t>(std::min(ChunkPlan::rowsFor(rowBytes), geometry.rows));
  return ChunkBuffers * (rows * (rowBytes + 16) + 1);
}

/// Puts the last pass at the end, the one that writes the output: the last of the passes whose
/// rows go `rowsTopDown` where there are any, of the others else.
void writeLastOf(std::vector<WindPass>& passes, bool rowsTopDown) {
  std::stable_partition(passes.begin(), passes.end(),
                        [&](const WindPass& pass) { return pass.rowsTopDown != rowsTopDown; });
}

}  // namespace

/// What the passes that run side by side share: the output and the progress, one pass at a time;
/// and the word to stop when one of them fails.
struct WindPasses::Shared {
  std::mutex output;
  std::atomic<bool> stopped{false};
  long rowsDone = 0;   // of every pass
  long rowsOfRun = 1;  // of the passes of the run, together
};

/// The thread pools of the passes of the two row orders, kept for the whole run so that the same
/// threads take the same work in every round: for each order, its sweeping threads (a share of
/// the run's as large as its share of the winds), its reading thread and its handle of the source;
/// and the thread that runs the bottom-up passes beside the top-down ones.
struct WindPasses::PassThreads {
  PassThreads(const WindRun& run, std::size_t topDownWinds, std::size_t bottomUpWinds)
      : topDownThreads(share(run.threads, topDownWinds, bottomUpWinds)),
        topDown(poolThreads(topDownThreads, tasksOf(run, topDownWinds))),
        topDownReader(run.threads > 1 ? 1 : 0),
        bottomUp(poolThreads(run.threads - topDownThreads, tasksOf(run, bottomUpWinds))),
        bottomUpReader(run.threads > 1 ? 1 : 0),
        beside(run.threads > 1 && topDownWinds > 0 && bottomUpWinds > 0 ? 1 : 0) {}

  /// The tasks of a pass of the winds at once: a wind each, or where the sweeps measure, as many as
  /// the run's threads (the measures of each wind go in parts of its lines).
  static std::size_t tasksOf(const WindRun& run, std::size_t winds) {
    return run.kept.empty() ? std::min<std::size_t>(winds, PassWinds) : static_cast<std::size_t>(run.threads);
  }

  /// The threads of the top-down passes: all of them when the other order has no winds.
  static int share(int threads, std::size_t topDown, std::size_t bottomUp) {
    if (bottomUp == 0) return threads;
    if (topDown == 0) return 0;
    double part = static_cast<double>(threads) * static_cast<double>(topDown) / static_cast<double>(topDown + bottomUp);
    return std::clamp(static_cast<int>(std::lround(part)), 1, std::max(threads - 1, 1));
  }

  int topDownThreads;
  WorkerPool topDown, topDownReader, bottomUp, bottomUpReader, beside;
  std::unique_ptr<ElevationSource> bottomUpSource;  // when the two orders run side by side
};

/// A pass of winds as the steps of its chunks: the elevations read, each wind's sweep over them on
/// a thread of its own, and their classes handed to the sink's part for the pass.
class WindPasses::SweepPass final : public ChunkSteps {
 public:
  SweepPass(const WindRun& run, const WindPass& pass, ElevationSource& source, PassSink& sink)
      : run_(run), pass_(pass), source_(source), sink_(sink), columns_(source.geometry().columns) {
    const RasterGeometry& geometry = source_.geometry();
    std::size_t rowBytes = passRowBytes(geometry, pass_.winds.size(), run_.kept.size(), sink_.rowBytes());
    plan_ = {geometry.rows, ChunkPlan::rowsFor(rowBytes), pass_.rowsTopDown, source_.southRowFirst()};
  }

  const ChunkPlan& plan() const { return plan_; }

  /// Starts the sweep of each wind; the reason when the model refuses the raster.
  StepOutcome start() {
    for (int wind : pass_.winds) {
      std::string problem;
      std::unique_ptr<MapSweep> sweep =
          MapSweep::start(source_.geometry(), run_.winds[static_cast<std::size_t>(wind)], run_.angle, problem);
      if (!sweep) return {SourceRefused, run_.sourcePath + ": " + problem};
      sweep->takeRowsAsStored(source_.eastColumnFirst());
      if (!run_.kept.empty()) sweep->measureAlongItsLines(run_.choice, plan_.chunkRows);
      measureParts_ = std::max(run_.threads, 1);
      sweeps_.push_back(std::move(sweep));
    }
    failures_.resize(pass_.winds.size());
    return {};
  }

  StepOutcome read(int at, const ChunkRows& chunk) override {
    GdalErrors gdal;  // the failures of this thread's GDAL calls, for their reasons
    Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    auto rows = static_cast<std::size_t>(chunk.rows);
    buffer.elevations.resize(rows);
    // A byte before the first row, so that each row's place is indexed from 1 as the sweeps take it.
    buffer.classes.resize(1 + rows * static_cast<std::size_t>(columns_) * pass_.winds.size());
    buffer.measures.resize(1 + rows * static_cast<std::size_t>(columns_) * pass_.winds.size() * run_.kept.size());
    if (StepOutcome prepared = sink_.prepare(at, chunk); prepared.status != Written) return prepared;
    std::string problem;
    for (int k = chunk.firstK; k <= chunk.lastK; ++k) {
      int row = plan_.storedRow(k);
      ElevationRow& elevations = buffer.elevations[static_cast<std::size_t>(row - chunk.firstRow)];
      if (source_.geometry().wholeElevations) {
        if (!source_.readRow(row, elevations, problem)) return {SourceUnreadable, problem};
        continue;
      }
      // Other elevations read into a row of their own, and taken as the sweeps take them once, for
      // every wind of the pass.
      if (!source_.readRow(row, read_, problem)) return {SourceUnreadable, problem};
      MapSweep::takeRealElevations(read_, elevations);
    }
    return {};
  }

  std::vector<WorkerPool::Stage> work(int buffer, const ChunkRows& chunk) override {
    std::vector<WorkerPool::Stage> stages = {
        {static_cast<int>(pass_.winds.size()), [this, buffer, chunk](int slot) { sweep(buffer, chunk, slot); }}};
    if (!run_.kept.empty()) {
      // Each wind's measures in parts of its lines, side by side, and then to the sink.
      const int winds = static_cast<int>(pass_.winds.size());
      stages.push_back({winds * measureParts_, [this, chunk, winds](int task) {
                          measure(chunk, task % winds, task / winds);
                        }});
      stages.push_back({winds, [this, buffer, chunk](int slot) {
                          if (failures_[static_cast<std::size_t>(slot)].reason.empty()) {
                            sink_.take(buffer, slot, chunk, swept(buffer, chunk));
                          }
                        }});
    }
    if (sink_.combinesRows()) {
      stages.push_back({chunk.rows, [this, buffer, chunk](int row) {
                          if (worked().status == Written) sink_.combine(buffer, chunk, swept(buffer, chunk), row);
                        }});
    }
    return stages;
  }

  /// The first failure of the sweeps in processing order (in the pass's order of winds within a
  /// row), or none.
  StepOutcome worked() override {
    const Failure* first = nullptr;
    for (const Failure& failure : failures_) {
      if (!failure.reason.empty() && (first == nullptr || failure.k < first->k)) first = &failure;
    }
    if (first == nullptr) return {};
    return {SourceRefused, first->reason};
  }

  StepOutcome write(int buffer, const ChunkRows& chunk) override {
    return sink_.write(buffer, chunk, swept(buffer, chunk));
  }

 private:
  struct Failure {
    int k = INT_MAX;  // the processing row
    std::string reason;
  };

  struct Buffer {
    std::vector<ElevationRow> elevations;  // a row each, as stored
    std::vector<uint8_t> classes;          // the pass's winds x rows x columns, as stored, after a byte
    std::vector<float> measures;           // the pass's winds x kept x rows x columns, as stored, after a float
  };

  /// What the sweeps gave the chunk in the buffer.
  SweptChunk swept(int buffer, const ChunkRows& chunk) const {
    const Buffer& held = buffers_[static_cast<std::size_t>(buffer)];
    return {held.classes.data() + 1, static_cast<std::size_t>(chunk.rows) * static_cast<std::size_t>(columns_),
            held.measures.data() + 1, run_.kept.size()};
  }

  /// Classifies the chunk's rows for the pass's wind in `slot`, in processing order, into its
  /// classes as the rows are stored, and hands them to the sink.
  void sweep(int at, const ChunkRows& chunk, int slot) {
    auto wind = static_cast<std::size_t>(slot);
    if (!failures_[wind].reason.empty()) return;
    Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    auto rows = static_cast<std::size_t>(chunk.rows), columns = static_cast<std::size_t>(columns_);
    uint8_t* classes = buffer.classes.data() + wind * rows * columns;
    WindChunk& held = windChunks_[wind];
    std::vector<const ElevationRow*>& elevations = held.elevations;
    std::vector<uint8_t*>& places = held.places;
    std::vector<MeasureRow>& measures = held.measures;
    elevations.resize(rows);
    places.resize(rows);
    measures.assign(run_.kept.empty() ? 0 : rows, MeasureRow{});
    for (int k = chunk.firstK; k <= chunk.lastK; ++k) {
      auto n = static_cast<std::size_t>(k - chunk.firstK),
           row = static_cast<std::size_t>(plan_.storedRow(k) - chunk.firstRow);
      elevations[n] = &buffer.elevations[row];
      places[n] = classes + row * columns;
      for (std::size_t m = 0; m < run_.kept.size(); ++m) {
        // Indexed from 1, as the classes: the float before each row's first.
        float* place = buffer.measures.data() + ((wind * run_.kept.size() + m) * rows + row) * columns;
        (run_.kept[m] == Measure::Depth ? measures[n].depth
         : run_.kept[m] == Measure::Distance ? measures[n].distance
                                             : measures[n].angle) = place;
      }
    }
    MapSweep::Refusal refusal;
    int last = sweeps_[wind]->classifyRows(chunk.firstK, chunk.lastK, elevations.data(), places.data(), refusal);
    if (last == chunk.lastK) {
      if (run_.kept.empty()) sink_.take(at, slot, chunk, swept(at, chunk));
      return;
    }
    std::string where = refusal.column < 0 ? ""
                                           : " (pixel " + std::to_string(refusal.column) + ", line " +
                                                 std::to_string(plan_.storedRow(last + 1)) + ")";
    failures_[wind] = {last + 1, run_.sourcePath + ": " + refusal.problem + where};
  }

  /// The measures of the chunk's rows, just classified, for the pass's wind in `slot`, on part
  /// `part` of its lines.
  void measure(const ChunkRows& chunk, int slot, int part) {
    auto wind = static_cast<std::size_t>(slot);
    if (!failures_[wind].reason.empty()) return;
    MapSweep& sweep = *sweeps_[wind];
    int32_t slots = sweep.measuredSlots();
    int32_t first = static_cast<int32_t>(static_cast<int64_t>(slots) * part / measureParts_);
    int32_t end = static_cast<int32_t>(static_cast<int64_t>(slots) * (part + 1) / measureParts_);
    if (first == end) return;
    const WindChunk& held = windChunks_[wind];
    std::string problem;
    if (!sweep.measureRows(chunk.firstK, chunk.lastK, held.elevations.data(), held.places.data(),
                           held.measures.data(), LineRange{first, end - first}, problem)) {
      std::lock_guard lock(measureFailure_);
      if (failures_[wind].reason.empty()) failures_[wind] = {chunk.firstK, run_.sourcePath + ": " + problem};
    }
  }

  /// What a wind's sweep of the chunk under way goes by: its rows, classes and measures.
  struct WindChunk {
    std::vector<const ElevationRow*> elevations;
    std::vector<uint8_t*> places;
    std::vector<MeasureRow> measures;
  };

  const WindRun& run_;
  const WindPass& pass_;
  ElevationSource& source_;
  PassSink& sink_;
  int columns_ = 0;
  ChunkPlan plan_;
  // The parts of each wind's lines that are measured side by side: as many as the run's threads.
  int measureParts_ = 1;
  std::vector<WindChunk> windChunks_ = std::vector<WindChunk>(pass_.winds.size());
  std::mutex measureFailure_;
  std::array<Buffer, ChunkBuffers> buffers_;
  ElevationRow read_;  // a row of other elevations as the source reads it, on the reading thread
  std::vector<std::unique_ptr<MapSweep>> sweeps_;  // of the pass's winds, in its order
  std::vector<Failure> failures_;
};

WindPasses::WindPasses(const WindRun& run) : run_(run) {}
WindPasses::~WindPasses() = default;

std::unique_ptr<WindPasses> WindPasses::plan(const WindRun& run) {
  std::unique_ptr<WindPasses> passes(new WindPasses(run));
  std::vector<int> topDown, bottomUp;
  for (std::size_t wind = 0; wind < run.winds.size(); ++wind) {
    std::string problem;
    std::unique_ptr<MapSweep> sweep = MapSweep::start(run.source->geometry(), run.winds[wind], run.angle, problem);
    if (!sweep) {
      run.messages->failure(run.sourcePath + ": " + problem);
      return nullptr;
    }
    (sweep->rowsTopDown() ? topDown : bottomUp).push_back(static_cast<int>(wind));
  }
  passes->passes_ = passesOf(topDown, bottomUp);
  return passes;
}

std::optional<PassesHolding> WindPasses::holding(const WindRun& run, bool oneBand, std::string& problem) {
  const RasterGeometry& geometry = run.source->geometry();
  std::vector<int> topDown, bottomUp;
  std::vector<std::size_t> sweepBytes;
  for (std::size_t wind = 0; wind < run.winds.size(); ++wind) {
    std::optional<MapSweep::Holding> sweep = MapSweep::holding(geometry, run.winds[wind], run.angle, problem);
    if (!sweep) return std::nullopt;
    (sweep->rowsTopDown ? topDown : bottomUp).push_back(static_cast<int>(wind));
    sweepBytes.push_back(sweep->bytes);
  }
  std::vector<WindPass> passes = passesOf(topDown, bottomUp);
  // The last pass as the writing of each output takes it (see writeBands and the others).
  writeLastOf(passes, oneBand || !run.source->southRowFirst());
  std::size_t keptWinds = 0;  // by the passes before the last
  for (std::size_t pass = 0; pass + 1 < passes.size(); ++pass) keptWinds += passes[pass].winds.size();
  const std::size_t columns = static_cast<std::size_t>(geometry.columns), kept = run.kept.size();
  // What the sink holds of a row: before the last pass, its winds' planes of classes or their
  // measures; in the last, what the passes before it kept, unpacked, and the row's one band.
  auto keeperRow = [&](std::size_t winds) {
    return kept > 0 ? sizeof(float) * kept * columns * winds : KeptPlanes::keeperRowBytes(geometry.columns, winds);
  };
  std::size_t lastRow = kept > 0   ? sizeof(float) * kept * columns * (keptWinds + 1)
                        : oneBand ? RoseShareSink::writingRowBytes(geometry.columns, keptWinds)
                                  : BandSink::writingRowBytes(geometry.columns, keptWinds);
  std::size_t decoded = run.source->decodedRowsBytes();
  auto passBytes = [&](const WindPass& pass, std::size_t sinkRowBytes) {
    std::size_t bytes =
        decoded + chunkBufferBytes(geometry, passRowBytes(geometry, pass.winds.size(), kept, sinkRowBytes));
    for (int wind : pass.winds) bytes += sweepBytes[static_cast<std::size_t>(wind)];
    return bytes;
  };
  PassesHolding holding;
  // The passes before the last, a pass of each row order side by side, round by round.
  std::vector<std::size_t> keeping[2];
  for (std::size_t pass = 0; pass + 1 < passes.size(); ++pass) keeping[passes[pass].rowsTopDown].push_back(pass);
  bool sideBySide = run.threads > 1 && !keeping[0].empty() && !keeping[1].empty();
  holding.sources = sideBySide ? 2 : 1;
  for (std::size_t round = 0; round < std::max(keeping[0].size(), keeping[1].size()); ++round) {
    std::size_t bytes = 0;
    for (const std::vector<std::size_t>& order : keeping) {
      if (round >= order.size()) continue;
      const WindPass& pass = passes[order[round]];
      std::size_t alone = passBytes(pass, keeperRow(pass.winds.size()));
      bytes = sideBySide ? bytes + alone : std::max(bytes, alone);
    }
    holding.bytes = std::max(holding.bytes, bytes);
  }
  // The last pass, alone on every thread; adding rows up into one band, a row's sums on each.
  if (!passes.empty()) {
    const WindPass& last = passes.back();
    std::size_t bytes = passBytes(last, lastRow);
    if (oneBand) {
      auto adding = static_cast<std::size_t>(
          std::max(1, poolThreads(run.threads, std::min(last.winds.size(), std::size_t{PassWinds}))));
      bytes += adding * RoseShareSink::addingBytes(geometry.columns) * std::max<std::size_t>(kept, 1);
    }
    holding.bytes = std::max(holding.bytes, bytes);
  }
  for (const WindPass& pass : passes) {
    holding.widestPass = std::max(holding.widestPass, static_cast<int>(pass.winds.size()));
  }
  return holding;
}

void WindPasses::chunkDone(Shared& shared, int rows) {
  std::lock_guard lock(shared.output);
  shared.rowsDone += rows;
  run_.meter->update(run_.progressShare * static_cast<double>(shared.rowsDone) / static_cast<double>(shared.rowsOfRun));
}

ToolStatus WindPasses::sweepSideBySide(const std::vector<std::size_t>& passes, ClassSink& sink, Shared& shared,
                                       PassThreads& threads) {
  std::vector<StepOutcome> outcomes(passes.size());
  auto sweep = [&](std::size_t at) {
    const WindPass& pass = passes_[passes[at]];
    bool topDown = pass.rowsTopDown;
    ElevationSource& source = !topDown && threads.bottomUpSource ? *threads.bottomUpSource : *run_.source;
    std::unique_ptr<PassSink> part = sink.forPass(passes[at]);
    SweepPass steps(run_, pass, source, *part);
    outcomes[at] = steps.start();
    if (outcomes[at].status != Written) return;
    outcomes[at] = runChunks(steps, steps.plan(), topDown ? threads.topDown : threads.bottomUp,
                             topDown ? threads.topDownReader : threads.bottomUpReader, shared.stopped,
                             [&](int rows) { chunkDone(shared, rows); });
  };
  if (passes.size() == 2 && threads.bottomUpSource) {
    threads.beside.start({{1, [&](int) {
      GdalErrors gdal;  // the reasons of this thread's failures of GDAL, kept for the report
      sweep(1);
    }}});
    sweep(0);
    threads.beside.wait();
  } else {
    for (std::size_t at = 0; at < passes.size() && (at == 0 || outcomes[at - 1].status == Written); ++at) sweep(at);
  }
  for (const StepOutcome& outcome : outcomes) {
    if (outcome.status == Written) continue;
    run_.messages->failure(outcome.problem);
    return outcome.status;
  }
  return Written;
}

ToolStatus WindPasses::run(ClassSink& sink, Shared& shared) {
  const long rows = run_.source->geometry().rows;
  shared.rowsOfRun = static_cast<long>(passes_.size()) * rows;
  // The passes before the last, those of the two row orders side by side: the first of each, then
  // the second of each...
  std::vector<std::size_t> topDown, bottomUp;
  std::size_t topDownWinds = 0, bottomUpWinds = 0;
  for (std::size_t pass = 0; pass + 1 < passes_.size(); ++pass) {
    (passes_[pass].rowsTopDown ? topDown : bottomUp).push_back(pass);
    (passes_[pass].rowsTopDown ? topDownWinds : bottomUpWinds) += passes_[pass].winds.size();
  }
  if (!topDown.empty() || !bottomUp.empty()) {
    PassThreads threads(run_, topDownWinds, bottomUpWinds);
    if (run_.threads > 1 && !topDown.empty() && !bottomUp.empty()) {
      ToolStatus opened = Written;
      threads.bottomUpSource = run_.source->openAgain(opened);
      if (!threads.bottomUpSource) {
        run_.messages->failure("cannot read " + run_.sourcePath + " again");
        return opened;
      }
    }
    for (std::size_t round = 0; round < std::max(topDown.size(), bottomUp.size()); ++round) {
      std::vector<std::size_t> together;
      for (const std::vector<std::size_t>* order : {&topDown, &bottomUp}) {
        if (round < order->size()) together.push_back((*order)[round]);
      }
      if (ToolStatus status = sweepSideBySide(together, sink, shared, threads); status != Written) return status;
    }
  }
  // Then the last pass, which writes the output, on every thread.
  const WindPass& last = passes_.back();
  PassThreads threads(run_, last.rowsTopDown ? last.winds.size() : 0, last.rowsTopDown ? 0 : last.winds.size());
  return sweepSideBySide({passes_.size() - 1}, sink, shared, threads);
}

void WindPasses::writeLast(bool rowsTopDown) { writeLastOf(passes_, rowsTopDown); }

ToolStatus WindPasses::writeBands(ClassRasterWriter& writer) {
  // From the first stored row on where any pass goes that way, so that the blocks of the file lie
  // in the order of a copy of it.
  writeLast(!run_.source->southRowFirst());
  return writeThrough(writer, [&](KeptPlanes& kept) {
    return std::make_unique<BandSink>(passes_, kept, run_.source->geometry().columns, writer);
  });
}

ToolStatus WindPasses::writeMeasureBands(ClassRasterWriter& writer) {
  writeLast(!run_.source->southRowFirst());
  return measureThrough(writer, [&](KeptMeasures& kept) {
    return std::make_unique<MeasureBandSink>(kept, run_.source->geometry().columns, writer);
  });
}

ToolStatus WindPasses::writeMeasureMeans(const std::vector<MeanTerm>& terms, bool positiveSum,
                                         ClassRasterWriter& writer) {
  writeLast(true);
  return measureThrough(writer, [&](KeptMeasures& kept) {
    return std::make_unique<MeasureMeanSink>(kept, run_.source->geometry().columns, terms, positiveSum, writer);
  });
}

ToolStatus WindPasses::measureThrough(ClassRasterWriter& writer,
                                      const std::function<std::unique_ptr<ClassSink>(KeptMeasures&)>& sinkOf) {
  std::string problem;
  std::optional<WorkFile> values =
      passes_.size() > 1 ? WorkFile::create(writer.workPath("measures"), problem) : std::nullopt;
  if (passes_.size() > 1 && !values) {
    run_.messages->failure(problem);
    return TargetNotWritten;
  }
  const RasterGeometry& geometry = run_.source->geometry();
  KeptMeasures kept(passes_, run_.kept.size(), geometry.columns, geometry.rows, values ? &*values : nullptr);
  std::unique_ptr<ClassSink> sink = sinkOf(kept);
  Shared shared;
  return run(*sink, shared);
}

ToolStatus WindPasses::writeShares(const std::vector<ShareTerm>& terms, double totalWeight,
                                   ClassRasterWriter& writer) {
  // Down the raster where any pass goes that way, the order in which the shares were always written.
  writeLast(true);
  return writeThrough(writer, [&](KeptPlanes& kept) {
    return std::make_unique<RoseShareSink>(passes_, kept, run_.source->geometry().columns, terms, totalWeight, writer);
  });
}

ToolStatus WindPasses::writeThrough(ClassRasterWriter& writer,
                                    const std::function<std::unique_ptr<ClassSink>(KeptPlanes&)>& sinkOf) {
  std::string problem;
  std::optional<WorkFile> planes =
      passes_.size() > 1 ? WorkFile::create(writer.workPath("planes"), problem) : std::nullopt;
  if (passes_.size() > 1 && !planes) {
    run_.messages->failure(problem);
    return TargetNotWritten;
  }
  const RasterGeometry& geometry = run_.source->geometry();
  KeptPlanes kept(passes_, geometry.columns, geometry.rows, planes ? &*planes : nullptr);
  std::unique_ptr<ClassSink> sink = sinkOf(kept);
  Shared shared;
  return run(*sink, shared);
}

}  // namespace leemap::tools
