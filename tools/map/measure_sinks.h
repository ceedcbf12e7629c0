#pragma once
// Where the shelter measures of a run's winds go (see class_sinks.h for the sinks and their parts).
// As for the classes, the last pass of a run writes the output, every band of a chunk of rows at
// once; the passes before it keep each of their winds' measures in a work file beside the output
// (KeptMeasures), which the last pass reads back chunk by chunk beside its own winds' measures:
//
//   MeasureBandSink   each wind's measures into bands of their own, a wind's after the other's
//   MeasureMeanSink   for each measure, its weighted mean over the terms (a wind rose's lines), or
//                     the sum of its values above 0 (TOPEX), into a band
//
// The work file holds a region for each pass before the last, in order, its winds' measures row by
// row as the raster stores them:
//
//   pass 1: row 0 [wind a: m1 m2][wind b: m1 m2] row 1 ...   pass 2: row 0 [c: m1 m2] ...
//
// A mean is the sum of weight x value over the terms in their order, in double, over the sum of
// the weights of the terms whose value the cell has, rounded once to a float: for the angle, a wind
// with no cell upwind in reach has none and adds neither; no cell with data lacks the others. A
// cell none of whose terms has a value has none. The sum of the values above 0 adds each term's
// value above 0 in the terms' order, in double, a wind with none adding 0, rounded once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/class_raster.h"
#include "map/class_sinks.h"
#include "map/work_file.h"

namespace leemap::tools {

/// The measures that the winds of the passes before the last give, `kept` a wind, in a work file.
class KeptMeasures {
 public:
  /// The measures of the passes before `passes`' last, over rows of `columns` cells, in `file`
  /// (none where there is one pass).
  KeptMeasures(const std::vector<WindPass>& passes, std::size_t kept, int columns, int rows, WorkFile* file);

  const std::vector<WindPass>& passes() const { return passes_; }
  std::size_t kept() const { return kept_; }
  /// The floats of a row of one wind's measures.
  std::size_t windRow() const { return kept_ * static_cast<std::size_t>(columns_); }
  /// The passes that keep measures: all but the last.
  std::size_t keepingPasses() const { return firstWinds_.size(); }
  std::size_t keptWinds() const { return keptWinds_; }
  /// Where a wind's measures are: its pass and its slot there (the last pass's, where it is not kept).
  struct Place {
    std::size_t pass = 0;
    std::size_t slot = 0;
  };
  Place placeOf(int wind) const;

  /// The part of pass `pass` (not the last), which keeps its winds' measures.
  std::unique_ptr<PassSink> keeper(std::size_t pass);
  /// Reads every keeping pass's measures of the chunk's rows into `values`: the passes' regions
  /// in order, each rows x its winds x kept x columns.
  StepOutcome read(const ChunkRows& chunk, std::vector<float>& values) const;
  /// Where measure `measure` of a row of a kept wind lies in what read() gives for `rows` rows.
  std::size_t offsetIn(const Place& place, std::size_t rows, std::size_t row, std::size_t measure) const {
    std::size_t winds = passes_[place.pass].winds.size();
    return (rows * firstWinds_[place.pass] + row * winds + place.slot) * windRow() +
           measure * static_cast<std::size_t>(columns_);
  }

 private:
  class Keeper;
  off_t region(std::size_t pass, int firstRow) const;

  const std::vector<WindPass>& passes_;
  std::size_t kept_;
  int columns_;
  int rows_;
  WorkFile* file_;
  std::vector<std::size_t> firstWinds_;  // of each keeping pass, among the kept winds in order
  std::size_t keptWinds_ = 0;
};

/// Each wind's measures into bands: wind w's measure m into band w x kept + m + 1.
class MeasureBandSink final : public ClassSink {
 public:
  MeasureBandSink(KeptMeasures& kept, int columns, ClassRasterWriter& writer);
  std::unique_ptr<PassSink> forPass(std::size_t index) override;

 private:
  class Writing;

  KeptMeasures& kept_;
  int columns_;
  ClassRasterWriter& writer_;
};

/// A term of the means: the wind it counts for (an index of the run's winds) and its weight.
struct MeanTerm {
  int wind = 0;
  double weight = 1;
};

/// For each measure kept, a band of its means over the terms, or with `positiveSum` the sums of
/// its values above 0.
class MeasureMeanSink final : public ClassSink {
 public:
  MeasureMeanSink(KeptMeasures& kept, int columns, const std::vector<MeanTerm>& terms, bool positiveSum,
                  ClassRasterWriter& writer);
  std::unique_ptr<PassSink> forPass(std::size_t index) override;

 private:
  class Adding;

  KeptMeasures& kept_;
  int columns_;
  const std::vector<MeanTerm>& terms_;
  bool positiveSum_;
  ClassRasterWriter& writer_;
};

}  // namespace leemap::tools
