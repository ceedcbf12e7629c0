/*
 * Carries shelter measures from sweeps split over several passes to the output raster. Each pass
 * before the last stores its winds' measures in a region of a work file; the last pass reads them
 * back chunk by chunk and joins them with its own, either as a band for each wind and measure or
 * as one mean or sum for each measure. KeptMeasures defines the layout that the storing and the
 * reading sinks share, so both sides must change together. The earlier passes must have written a
 * chunk's rows before the last one prepares that chunk.
 */
#include "map/measure_sinks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "raster/raster_grid.h"

namespace leemap::tools {

// The last pass is left out, as its measures are used straight from memory. Passes of 3, 3 and 2
// winds give firstWinds_ 0 and 3, and 6 kept winds; a single pass keeps nothing.
KeptMeasures::KeptMeasures(const std::vector<WindPass>& passes, std::size_t kept, int columns, int rows,
                           WorkFile* file)
    : passes_(passes), kept_(kept), columns_(columns), rows_(rows), file_(file) {
  for (std::size_t pass = 0; pass + 1 < passes_.size(); ++pass) {
    firstWinds_.push_back(keptWinds_);
    keptWinds_ += passes_[pass].winds.size();
  }
}

// Finds the pass that sweeps a wind and the wind's position in it. Callers compare the pass with
// keepingPasses() to tell whether the values come from the current sweep or from the work file. A
// wind in no pass gets passes_.size(), one past the last pass.
KeptMeasures::Place KeptMeasures::placeOf(int wind) const {
  for (std::size_t pass = 0; pass < passes_.size(); ++pass) {
    const std::vector<int>& winds = passes_[pass].winds;
    auto found = std::find(winds.begin(), winds.end(), wind);
    if (found != winds.end()) return {pass, static_cast<std::size_t>(found - winds.begin())};
  }
  return {passes_.size(), 0};
}

// The byte offset of a chunk in the work file: all rows of the earlier passes' winds, then this
// pass's rows before the chunk. With 100 rows, 3 winds in earlier passes, 2 in this one and
// firstRow 10, it is 100 * 3 + 10 * 2 = 320 wind rows.
off_t KeptMeasures::region(std::size_t pass, int firstRow) const {
  return static_cast<off_t>(sizeof(float) * windRow() *
                            (static_cast<std::size_t>(rows_) * firstWinds_[pass] +
                             static_cast<std::size_t>(firstRow) * passes_[pass].winds.size()));
}

// Fills values with one block for each keeping pass, each holding the chunk's rows with their
// winds and measures in the order of the file. Where a block starts depends on the chunk's number
// of rows, so later lookups through offsetIn must pass that same number.
StepOutcome KeptMeasures::read(const ChunkRows& chunk, std::vector<float>& values) const {
  auto rows = static_cast<std::size_t>(chunk.rows);
  values.resize(rows * keptWinds_ * windRow());
  std::string problem;
  for (std::size_t pass = 0; pass < keepingPasses(); ++pass) {
    auto* place = reinterpret_cast<uint8_t*>(values.data() + offsetIn({pass, 0}, rows, 0, 0));
    if (!file_->read(place, sizeof(float) * rows * passes_[pass].winds.size() * windRow(),
                     region(pass, chunk.firstRow), problem)) {
      return {TargetNotWritten, problem};
    }
  }
  return {};
}

/// A pass before the last: each wind's measures of every row of the chunk, written to the pass's
/// own region of the work file, where no other pass writes.
class KeptMeasures::Keeper final : public PassSink {
 public:
  Keeper(KeptMeasures& kept, std::size_t pass) : kept_(kept), pass_(pass) {}

  std::size_t rowBytes() const override { return sizeof(float) * kept_.windRow() * winds(); }

  StepOutcome prepare(int buffer, const ChunkRows& chunk) override {
    values_[static_cast<std::size_t>(buffer)].resize(static_cast<std::size_t>(chunk.rows) * kept_.windRow() * winds());
    return {};
  }

  // Turns the sweep's order, measure by measure over all rows, into the file's order, row by row
  // with the winds side by side. With 3 winds, wind 1 of row 2 starts at wind row 2 * 3 + 1 = 7.
  // Each slot fills a stretch of its own, so slots never overwrite each other.
  void take(int buffer, int slot, const ChunkRows& chunk, const SweptChunk& swept) override {
    auto columns = static_cast<std::size_t>(kept_.columns_), wind = static_cast<std::size_t>(slot);
    for (std::size_t row = 0; row < static_cast<std::size_t>(chunk.rows); ++row) {
      float* values = values_[static_cast<std::size_t>(buffer)].data() + (row * winds() + wind) * kept_.windRow();
      for (std::size_t measure = 0; measure < kept_.kept_; ++measure) {
        std::memcpy(values + measure * columns, swept.measureOf(wind, measure) + row * columns, columns * sizeof(float));
      }
    }
  }

  StepOutcome write(int buffer, const ChunkRows& chunk, const SweptChunk&) override {
    std::string problem;
    const std::vector<float>& values = values_[static_cast<std::size_t>(buffer)];
    // One write is enough because the buffer already has the order of the region, and prepare
    // sized it to exactly this chunk's rows.
    if (!kept_.file_->write(reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(float),
                            kept_.region(pass_, chunk.firstRow), problem)) {
      return {TargetNotWritten, problem};
    }
    return {};
  }

 private:
  std::size_t winds() const { return kept_.passes_[pass_].winds.size(); }

  KeptMeasures& kept_;
  std::size_t pass_;
  std::array<std::vector<float>, ChunkBuffers> values_;  // rows x winds x kept x columns
};

// The sink refers back to this object, which must outlive it.
std::unique_ptr<PassSink> KeptMeasures::keeper(std::size_t pass) { return std::make_unique<Keeper>(*this, pass); }

MeasureBandSink::MeasureBandSink(KeptMeasures& kept, int columns, ClassRasterWriter& writer)
    : kept_(kept), columns_(columns), writer_(writer) {}

/// The last pass: its own winds' measures and the kept winds', every band of the chunk written at
/// once.
class MeasureBandSink::Writing final : public PassSink {
 public:
  explicit Writing(const MeasureBandSink& sink) : sink_(sink) {}

  std::size_t rowBytes() const override { return sizeof(float) * sink_.kept_.windRow() * sink_.kept_.keptWinds(); }

  StepOutcome prepare(int at, const ChunkRows& chunk) override {
    return sink_.kept_.read(chunk, values_[static_cast<std::size_t>(at)]);
  }

  StepOutcome write(int at, const ChunkRows& chunk, const SweptChunk& swept) override {
    const KeptMeasures& kept = sink_.kept_;
    const std::vector<float>& values = values_[static_cast<std::size_t>(at)];
    auto rows = static_cast<std::size_t>(chunk.rows), columns = static_cast<std::size_t>(sink_.columns_);
    // A kept wind's measure lies row after row among the other winds' of its pass: gathered into a
    // band's rows first.
    std::vector<const void*> bands(static_cast<std::size_t>(sink_.writer_.bands()));
    std::vector<float>& gathered = gathered_[static_cast<std::size_t>(at)];
    gathered.resize(kept.keptWinds() * kept.kept() * rows * columns);
    std::size_t next = 0;
    for (std::size_t band = 0; band < bands.size(); ++band) {
      // Bands run through the measures of one wind before the next wind, as describeMeasures lists
      // them: with 3 measures, band 7 is measure 1 of wind 2.
      auto wind = static_cast<int>(band / kept.kept());
      std::size_t measure = band % kept.kept();
      KeptMeasures::Place place = kept.placeOf(wind);
      if (place.pass == kept.keepingPasses()) {
        // The current sweep already holds this measure row after row, so the band points into it
        // without a copy.
        bands[band] = swept.measureOf(place.slot, measure);
        continue;
      }
      // Only gathered bands advance next, so they lie close together. The vector has its full size
      // before the loop, since growing it here would leave earlier band pointers dangling.
      float* rowsOfBand = gathered.data() + next++ * rows * columns;
      for (std::size_t row = 0; row < rows; ++row) {
        std::memcpy(rowsOfBand + row * columns, values.data() + kept.offsetIn(place, rows, row, measure),
                    columns * sizeof(float));
      }
      bands[band] = rowsOfBand;
    }
    std::string problem;
    if (!sink_.writer_.writeRows(chunk.firstRow, chunk.rows, bands, problem)) return {TargetNotWritten, problem};
    return {};
  }

 private:
  const MeasureBandSink& sink_;
  std::array<std::vector<float>, ChunkBuffers> values_;    // every keeping pass's, as KeptMeasures reads them
  std::array<std::vector<float>, ChunkBuffers> gathered_;  // the kept winds' bands, rows x columns each
};

std::unique_ptr<PassSink> MeasureBandSink::forPass(std::size_t index) {
  if (index < kept_.keepingPasses()) return kept_.keeper(index);
  return std::make_unique<Writing>(*this);
}

MeasureMeanSink::MeasureMeanSink(KeptMeasures& kept, int columns, const std::vector<MeanTerm>& terms,
                                 bool positiveSum, ClassRasterWriter& writer)
    : kept_(kept), columns_(columns), terms_(terms), positiveSum_(positiveSum), writer_(writer) {}

/// The last pass: each measure's band of each row of the chunk from its own winds' measures and
/// the kept ones, worked out on every thread.
class MeasureMeanSink::Adding final : public PassSink {
 public:
  explicit Adding(const MeasureMeanSink& sink) : sink_(sink) {
    // Places are looked up once here, not for each row. The terms keep their given order, so the
    // doubles are added in the same order however the winds are spread over the passes.
    for (const MeanTerm& term : sink_.terms_) terms_.push_back({sink_.kept_.placeOf(term.wind), term.weight});
  }

  std::size_t rowBytes() const override {
    // The extra wind row is for the resulting bands, which hold one row of each measure beside the
    // kept values.
    return sizeof(float) * sink_.kept_.windRow() * (sink_.kept_.keptWinds() + 1);
  }

  StepOutcome prepare(int at, const ChunkRows& chunk) override {
    Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    buffer.bands.resize(static_cast<std::size_t>(chunk.rows) * sink_.kept_.windRow());
    return sink_.kept_.read(chunk, buffer.values);
  }

  bool combinesRows() const override { return true; }

  // Works out one row of every measure's band. It writes only that row and keeps its sums in local
  // vectors, so different rows of a chunk can be combined at the same time.
  void combine(int at, const ChunkRows& chunk, const SweptChunk& swept, int row) override {
    Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    const KeptMeasures& kept = sink_.kept_;
    auto columns = static_cast<std::size_t>(sink_.columns_), rows = static_cast<std::size_t>(chunk.rows);
    auto line = static_cast<std::size_t>(row);
    std::vector<double> sums(columns), weights(columns);
    // Any wind's classes tell the cells without data: 0 for every wind.
    const uint8_t* classes = swept.classesOf(0) + line * columns;
    for (std::size_t measure = 0; measure < kept.kept(); ++measure) {
      std::fill(sums.begin(), sums.end(), 0.0);
      std::fill(weights.begin(), weights.end(), 0.0);
      for (const Term& term : terms_) {
        const float* values = term.place.pass == kept.keepingPasses()
                                  ? swept.measureOf(term.place.slot, measure) + line * columns
                                  : buffer.values.data() + kept.offsetIn(term.place, rows, line, measure);
        for (std::size_t column = 0; column < columns; ++column) {
          double value = values[column];
          if (sink_.positiveSum_) {
            // A wind with no cell upwind in reach, NaN, adds 0, as one that rises to nothing.
            sums[column] += value > 0 ? value : 0.0;
          } else if (!std::isnan(value)) {
            // The weight counts only where the wind has a value, so the mean is taken over those
            // winds alone: values 10 and NaN with weights 0.25 and 0.75 give 2.5 / 0.25 = 10. The
            // positive sum ignores weights.
            sums[column] += term.weight * value;
            weights[column] += term.weight;
          }
        }
      }
      float* band = buffer.bands.data() + (measure * rows + line) * columns;
      for (std::size_t column = 0; column < columns; ++column) {
        // A quotient of two doubles rounded to a double and then to a float is the quotient
        // rounded once to a float (see the rose's shares in class_sinks.cc).
        float value = sink_.positiveSum_ ? static_cast<float>(sums[column])
                      : weights[column] > 0 ? static_cast<float>(sums[column] / weights[column])
                                            : MeasureNoData;
        // The classes decide last, because a positive sum would otherwise leave 0 in a cell
        // without data, which reads as a real value.
        band[column] = classes[column] != WithoutData ? value : MeasureNoData;
      }
    }
  }

  StepOutcome write(int at, const ChunkRows& chunk, const SweptChunk&) override {
    const Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    std::size_t cells = static_cast<std::size_t>(chunk.rows) * static_cast<std::size_t>(sink_.columns_);
    std::vector<const void*> bands;
    for (std::size_t measure = 0; measure < sink_.kept_.kept(); ++measure) {
      bands.push_back(buffer.bands.data() + measure * cells);
    }
    std::string problem;
    if (!sink_.writer_.writeRows(chunk.firstRow, chunk.rows, bands, problem)) return {TargetNotWritten, problem};
    return {};
  }

 private:
  struct Term {
    KeptMeasures::Place place;
    double weight = 0;
  };
  struct Buffer {
    std::vector<float> values;  // every keeping pass's, as KeptMeasures reads them
    std::vector<float> bands;   // kept x rows x columns
  };

  const MeasureMeanSink& sink_;
  std::vector<Term> terms_;  // in the terms' order
  std::array<Buffer, ChunkBuffers> buffers_;
};

std::unique_ptr<PassSink> MeasureMeanSink::forPass(std::size_t index) {
  if (index < kept_.keepingPasses()) return kept_.keeper(index);
  return std::make_unique<Adding>(*this);
}

}  // namespace leemap::tools
