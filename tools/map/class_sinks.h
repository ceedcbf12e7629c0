#pragma once
// Where the classes of a run's winds go: a sink for each kind of output. The winds of a pass sweep
// each chunk of rows, each on a thread of its own, and hand their classes to the sink's part for
// the pass: each wind its own (take), on its thread; once every wind of the chunk is swept, the
// part works the chunk's rows on every thread (combine) and writes what the chunk gave (write), on
// the pass's writing thread.
//
// The last pass of a run writes the output, every band of a chunk of rows at once; the passes
// before it keep the cells that each of their winds protects, a bit a cell, in a work file beside
// the output (KeptPlanes), which the last pass reads back chunk by chunk beside its own classes:
//
//   BandSink        each wind's classes into its band: a kept wind's from its bits and the cells
//                   with data, which the last pass's classes tell (0 in every wind's band)
//   RoseShareSink   the weights of the rose's lines added up, in their order, where their wind
//                   protects the cell, over the total weight, into the share band
//
// The work file holds a region for each pass before the last, in order, its winds' planes row by
// row:
//
//   pass 1: row 0 [wind a][wind b] row 1 [a][b] ...   pass 2: row 0 [c][d][e] ...

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
/// row, and a wind's chunk after the other's; and where the sweeps measure, the same for each
/// measure they keep, a wind's measures after the other's.
struct SweptChunk {
  const uint8_t* classes = nullptr;
  std::size_t cells = 0;  // of a wind's chunk: rows x columns
  const float* measures = nullptr;
  std::size_t kept = 0;  // the measures of each wind

  const uint8_t* classesOf(std::size_t slot) const { return classes + slot * cells; }
  const float* measureOf(std::size_t slot, std::size_t measure) const {
    return measures + (slot * kept + measure) * cells;
  }
};

/// The part of a sink that takes one pass's chunks, in the chunk buffers of the pass (see
/// chunk_pipeline.h).
class PassSink {
 public:
  virtual ~PassSink() = default;
  /// The bytes it holds in each buffer for a row of a chunk.
  virtual std::size_t rowBytes() const { return 0; }
  /// Makes room in the buffer for the chunk, and reads what it needs of it, before any wind takes
  /// it (on the reading thread); false and why where it cannot read.
  virtual StepOutcome prepare(int /*buffer*/, const ChunkRows& /*chunk*/) { return {}; }
  /// Takes what the pass's wind `slot` gave every row of the chunk in the buffer, on the wind's
  /// sweeping thread.
  virtual void take(int /*buffer*/, int /*slot*/, const ChunkRows& /*chunk*/, const SweptChunk& /*swept*/) {}
  /// Whether it works on the rows of each chunk once every wind has swept them (combine).
  virtual bool combinesRows() const { return false; }
  /// Works on row `row` (from 0, as stored) of the chunk, on any thread.
  virtual void combine(int /*buffer*/, const ChunkRows& /*chunk*/, const SweptChunk& /*swept*/, int /*row*/) {}
  /// Writes what the chunk in the buffer gave, once every wind has swept it, on the pass's
  /// writing thread.
  virtual StepOutcome write(int buffer, const ChunkRows& chunk, const SweptChunk& swept) = 0;
};

/// The cells that the winds of the passes before the last protect, a bit a cell: cell c of a row
/// at bit c % 8 of byte c / 8, a plane a row and wind, in a work file.
class KeptPlanes {
 public:
  /// The planes of the passes before `passes`' last, over rows of `columns` cells, in `file`
  /// (none where there is one pass).
  KeptPlanes(const std::vector<WindPass>& passes, int columns, int rows, WorkFile* file);

  std::size_t planeBytes() const { return planeBytesOf(columns_); }
  /// The bytes of a wind's plane of a row of `columns` cells, a bit a cell; and what a keeping
  /// pass of `winds` holds in each buffer for a row.
  static std::size_t planeBytesOf(int columns) { return (static_cast<std::size_t>(columns) + 7) / 8; }
  static std::size_t keeperRowBytes(int columns, std::size_t winds) { return planeBytesOf(columns) * winds; }
  /// The passes that keep planes: all but the last.
  std::size_t keepingPasses() const { return firstPlanes_.size(); }
  /// The planes of a row of the pass's region, and of every pass's.
  std::size_t planesOf(std::size_t pass) const { return passes_[pass].winds.size(); }
  std::size_t planeCount() const { return planeCount_; }
  std::size_t firstPlane(std::size_t pass) const { return firstPlanes_[pass]; }
  /// Where the planes kept by a pass are the wind's own: the pass and the wind's slot in it.
  struct Place {
    std::size_t pass = 0;
    std::size_t slot = 0;
  };
  Place placeOf(int wind) const;

  /// The part of pass `pass` (not the last), which keeps its winds' planes.
  std::unique_ptr<PassSink> keeper(std::size_t pass);
  /// Reads every keeping pass's planes of the chunk's rows into `planes`: the passes' regions in
  /// order, each rows x its winds planes.
  StepOutcome read(const ChunkRows& chunk, std::vector<uint8_t>& planes) const;
  /// Where a pass's planes of a row lie in what read() gives for a chunk of `rows` rows.
  std::size_t offsetIn(std::size_t pass, std::size_t rows, std::size_t row) const {
    return (rows * firstPlanes_[pass] + row * planesOf(pass)) * planeBytes();
  }

 private:
  class Keeper;
  off_t region(std::size_t pass, int firstRow) const;

  const std::vector<WindPass>& passes_;
  int columns_;
  int rows_;
  WorkFile* file_;
  std::vector<std::size_t> firstPlanes_;  // of each keeping pass, among the planes of every one in order
  std::size_t planeCount_ = 0;
};

class ClassSink {
 public:
  virtual ~ClassSink() = default;
  /// The part for pass `index` of the run's passes.
  virtual std::unique_ptr<PassSink> forPass(std::size_t index) = 0;
};

/// Each wind's classes into band wind + 1 of the writer.
class BandSink final : public ClassSink {
 public:
  BandSink(const std::vector<WindPass>& passes, KeptPlanes& kept, int columns, ClassRasterWriter& writer);
  std::unique_ptr<PassSink> forPass(std::size_t index) override;

  /// What the last pass holds in each buffer for a row: every keeping pass's planes (`planes` of
  /// them), and the classes unpacked of each kept wind.
  static std::size_t writingRowBytes(int columns, std::size_t planes) {
    return KeptPlanes::planeBytesOf(columns) * planes + static_cast<std::size_t>(columns) * planes;
  }

 private:
  class Writing;

  const std::vector<WindPass>& passes_;
  KeptPlanes& kept_;
  int columns_;
  ClassRasterWriter& writer_;
};

/// The share band of a wind rose: for each cell with data, the weights of the terms whose wind
/// protects it, added in the terms' order, over `totalWeight`.
class RoseShareSink final : public ClassSink {
 public:
  RoseShareSink(const std::vector<WindPass>& passes, KeptPlanes& kept, int columns,
                const std::vector<ShareTerm>& terms, double totalWeight, ClassRasterWriter& writer);
  std::unique_ptr<PassSink> forPass(std::size_t index) override;

  /// What the last pass holds in each buffer for a row (every keeping pass's `planes` planes and
  /// the row's shares), and on each thread that adds a row up (its sums).
  static std::size_t writingRowBytes(int columns, std::size_t planes) {
    return KeptPlanes::planeBytesOf(columns) * planes + sizeof(float) * static_cast<std::size_t>(columns);
  }
  static std::size_t addingBytes(int columns) { return sizeof(double) * static_cast<std::size_t>(columns); }

 private:
  class Adding;

  const std::vector<WindPass>& passes_;
  KeptPlanes& kept_;
  int columns_;
  const std::vector<ShareTerm>& terms_;
  double totalWeight_;
  ClassRasterWriter& writer_;
};

}  // namespace leemap::tools
