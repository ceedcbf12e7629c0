#pragma once
// Where the classes of a run's winds go: a sink for each kind of output. The winds of a pass sweep
// each chunk of rows, each on a thread of its own, and hand their classes to the sink's part for
// the pass: each wind its own (take), on its thread; once every wind of the chunk is swept, the
// part writes what the chunk gave (write), on the pass's writing thread. What is left once every
// pass is done, the sink does at its end (finish), in passes of its own.
//
//   BandSink        each wind's classes into its band
//   RoseShareSink   the cells each wind protects, a bit a cell, into a work file beside the
//                   output; at the end, the weights of the rose's lines added up where their wind
//                   protects the cell, over the total weight, into the share band
//
// The work file of the rose holds a region for each pass in order, its winds' planes row by row,
// and then the plane of the cells with data, which the first pass keeps, row by row:
//
//   pass 1: row 0 [wind a][wind b] row 1 [a][b] ...   pass 2: row 0 [c][d][e] ...   data: row 0, row 1 ...

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/class_raster.h"
#include "map/chunk_pipeline.h"
#include "map/work_file.h"

namespace leemap::tools {

/// A pass of a run: winds of one processing row order that sweep the raster together, as indexes
/// of the run's winds in the order of the output's bands.
struct WindPass {
  bool rowsTopDown = true;
  std::vector<int> winds;
};

/// A line of a wind rose as the shares add it: its weight, and the wind it counts for (an index
/// of the run's winds).
struct ShareTerm {
  int wind = 0;
  double weight = 0;
};

/// What the sweeps of a pass gave a chunk, for each wind of the pass in its order: its rows as the
/// raster stores them, one row of `columns` cells after the other from the chunk's first stored
/// row, and a wind's chunk after the other's.
struct SweptChunk {
  const uint8_t* classes = nullptr;
  std::size_t cells = 0;  // of a wind's chunk: rows x columns

  const uint8_t* classesOf(std::size_t slot) const { return classes + slot * cells; }
};

/// The part of a sink that takes one pass's chunks, in the chunk buffers of the pass (see
/// chunk_pipeline.h).
class PassSink {
 public:
  virtual ~PassSink() = default;
  /// The bytes it holds in each buffer for a row of a chunk.
  virtual std::size_t rowBytes() const { return 0; }
  /// Makes room in the buffer for the chunk, before any wind takes it (on the reading thread).
  virtual void prepare(int /*buffer*/, const ChunkRows& /*chunk*/) {}
  /// Takes what the pass's wind `slot` gave every row of the chunk in the buffer, on the wind's
  /// sweeping thread.
  virtual void take(int /*buffer*/, int /*slot*/, const ChunkRows& /*chunk*/, const SweptChunk& /*swept*/) {}
  /// Writes what the chunk in the buffer gave, once every wind has swept it, on the pass's
  /// writing thread.
  virtual StepOutcome write(int buffer, const ChunkRows& chunk, const SweptChunk& swept) = 0;
};

/// Runs the steps of a pass of a sink's own over every chunk of its plan, on the run's threads.
using PassRunner = std::function<StepOutcome(ChunkSteps& steps, const ChunkPlan& plan)>;

class ClassSink {
 public:
  virtual ~ClassSink() = default;
  /// The part for pass `index` of the run's passes.
  virtual std::unique_ptr<PassSink> forPass(std::size_t index) = 0;
  /// The passes of its own that it runs at its end.
  virtual int finishingPasses() const { return 0; }
  /// Completes the output once every pass is done.
  virtual StepOutcome finish(const PassRunner& /*run*/) { return {}; }
};

/// Each wind's classes into band wind + 1 of the writer, which the passes side by side share
/// under `output`.
class BandSink final : public ClassSink {
 public:
  BandSink(const std::vector<WindPass>& passes, ClassRasterWriter& writer, std::mutex& output);
  std::unique_ptr<PassSink> forPass(std::size_t index) override;

 private:
  const std::vector<WindPass>& passes_;
  ClassRasterWriter& writer_;
  std::mutex& output_;
};

/// The share band of a wind rose: for each cell with data, the weights of the terms whose wind
/// protects it, added in the terms' order, over `totalWeight`.
class RoseShareSink final : public ClassSink {
 public:
  /// The sink of the run's passes over a raster of `rows` stored south row first or not, keeping
  /// its planes in `planes`.
  RoseShareSink(const std::vector<WindPass>& passes, int columns, int rows, bool southRowFirst,
                const std::vector<ShareTerm>& terms, double totalWeight, WorkFile& planes, ClassRasterWriter& writer,
                std::mutex& output);
  std::unique_ptr<PassSink> forPass(std::size_t index) override;
  int finishingPasses() const override { return 1; }
  /// The last pass, without winds: reads the planes back chunk by chunk and adds the weights up,
  /// its rows on every thread.
  StepOutcome finish(const PassRunner& run) override;

  /// The layout of the work file, in bytes: a wind's plane of one row, the planes of every pass,
  /// where a pass's region begins at a stored row, and where the plane of the cells with data
  /// does.
  std::size_t planeBytes() const;
  std::size_t planeCount() const;
  off_t passRegion(std::size_t pass, int firstRow) const;
  off_t dataRegion(int firstRow) const;

 private:
  class Part;
  class Adding;

  const std::vector<WindPass>& passes_;
  std::vector<std::size_t> firstPlanes_;  // of each pass, among the planes of every pass in order
  int columns_;
  int rows_;
  bool southRowFirst_;
  const std::vector<ShareTerm>& terms_;
  double totalWeight_;
  WorkFile& planes_;
  ClassRasterWriter& writer_;
  std::mutex& output_;
};

}  // namespace leemap::tools
