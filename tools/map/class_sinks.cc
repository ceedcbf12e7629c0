#include "map/class_sinks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/share_band.h"
#include "map/class_planes.h"
#include "raster/raster_grid.h"

namespace leemap::tools {
namespace {

/// Adds `weight` to sums[c] where classes[c] is Protected, and 0 elsewhere, which leaves the sum as
/// it is: the sums hold 0 or more, and x + 0 is x for each of them. Without a branch, so that the
/// compiler takes several cells a step.
void addWhereProtected(const uint8_t* __restrict classes, double weight, double* __restrict sums,
                       std::size_t columns) {
  for (std::size_t column = 0; column < columns; ++column) sums[column] += classes[column] == Protected ? weight : 0.0;
}

}  // namespace

KeptPlanes::KeptPlanes(const std::vector<WindPass>& passes, int columns, int rows, WorkFile* file)
    : passes_(passes), columns_(columns), rows_(rows), file_(file) {
  for (std::size_t pass = 0; pass + 1 < passes_.size(); ++pass) {
    firstPlanes_.push_back(planeCount_);
    planeCount_ += passes_[pass].winds.size();
  }
}

KeptPlanes::Place KeptPlanes::placeOf(int wind) const {
  for (std::size_t pass = 0; pass < keepingPasses(); ++pass) {
    const std::vector<int>& winds = passes_[pass].winds;
    auto found = std::find(winds.begin(), winds.end(), wind);
    if (found != winds.end()) return {pass, static_cast<std::size_t>(found - winds.begin())};
  }
  return {keepingPasses(), 0};
}

off_t KeptPlanes::region(std::size_t pass, int firstRow) const {
  return static_cast<off_t>(planeBytes() * (static_cast<std::size_t>(rows_) * firstPlanes_[pass] +
                                            static_cast<std::size_t>(firstRow) * planesOf(pass)));
}

StepOutcome KeptPlanes::read(const ChunkRows& chunk, std::vector<uint8_t>& planes) const {
  auto rows = static_cast<std::size_t>(chunk.rows);
  planes.resize(rows * planeCount_ * planeBytes());
  std::string problem;
  for (std::size_t pass = 0; pass < keepingPasses(); ++pass) {
    if (!file_->read(planes.data() + offsetIn(pass, rows, 0), rows * planesOf(pass) * planeBytes(),
                     region(pass, chunk.firstRow), problem)) {
      return {TargetNotWritten, problem};
    }
  }
  return {};
}

/// A pass before the last: each wind's plane of every row of the chunk, written to the pass's own
/// region of the work file, where no other pass writes.
class KeptPlanes::Keeper final : public PassSink {
 public:
  Keeper(KeptPlanes& kept, std::size_t pass) : kept_(kept), pass_(pass) {}

  std::size_t rowBytes() const override { return keeperRowBytes(kept_.columns_, kept_.planesOf(pass_)); }

  StepOutcome prepare(int buffer, const ChunkRows& chunk) override {
    planes_[static_cast<std::size_t>(buffer)].resize(static_cast<std::size_t>(chunk.rows) * rowBytes());
    return {};
  }

  void take(int buffer, int slot, const ChunkRows& chunk, const SweptChunk& swept) override {
    std::size_t bytes = kept_.planeBytes(), winds = kept_.planesOf(pass_);
    auto columns = static_cast<std::size_t>(kept_.columns_);
    for (std::size_t row = 0; row < static_cast<std::size_t>(chunk.rows); ++row) {
      packPlane(swept.classesOf(static_cast<std::size_t>(slot)) + row * columns, kept_.columns_,
                planes_[static_cast<std::size_t>(buffer)].data() + (row * winds + static_cast<std::size_t>(slot)) * bytes);
    }
  }

  StepOutcome write(int buffer, const ChunkRows& chunk, const SweptChunk&) override {
    std::string problem;
    const std::vector<uint8_t>& planes = planes_[static_cast<std::size_t>(buffer)];
    if (!kept_.file_->write(planes.data(), planes.size(), kept_.region(pass_, chunk.firstRow), problem)) {
      return {TargetNotWritten, problem};
    }
    return {};
  }

 private:
  KeptPlanes& kept_;
  std::size_t pass_;
  std::array<std::vector<uint8_t>, ChunkBuffers> planes_;  // rows x winds planes, as the work file has them
};

std::unique_ptr<PassSink> KeptPlanes::keeper(std::size_t pass) { return std::make_unique<Keeper>(*this, pass); }

BandSink::BandSink(const std::vector<WindPass>& passes, KeptPlanes& kept, int columns, ClassRasterWriter& writer)
    : passes_(passes), kept_(kept), columns_(columns), writer_(writer) {}

/// The last pass: its own winds' classes and the kept winds' classes, every band of the chunk
/// written at once.
class BandSink::Writing final : public PassSink {
 public:
  Writing(const BandSink& sink, const WindPass& pass) : sink_(sink), pass_(pass) {
    for (std::size_t slot = 0; slot < pass_.winds.size(); ++slot) {
      bands_[static_cast<std::size_t>(pass_.winds[slot])] = {true, slot};
    }
    std::size_t keptSlot = 0;
    for (std::size_t wind = 0; wind < bands_.size(); ++wind) {
      if (!bands_[wind].own) bands_[wind].slot = keptSlot++;
    }
    for (std::size_t pass = 0; pass < sink_.kept_.keepingPasses(); ++pass) {
      for (std::size_t slot = 0; slot < sink_.kept_.planesOf(pass); ++slot) {
        keptWinds_.push_back({pass, slot, sink_.passes_[pass].winds[slot]});
      }
    }
  }

  std::size_t rowBytes() const override { return writingRowBytes(sink_.columns_, sink_.kept_.planeCount()); }

  StepOutcome prepare(int at, const ChunkRows& chunk) override {
    Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    buffer.classes.resize(static_cast<std::size_t>(chunk.rows) * static_cast<std::size_t>(sink_.columns_) *
                          keptWinds_.size());
    return sink_.kept_.read(chunk, buffer.planes);
  }

  bool combinesRows() const override { return !keptWinds_.empty(); }

  void combine(int at, const ChunkRows& chunk, const SweptChunk& swept, int row) override {
    Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    auto columns = static_cast<std::size_t>(sink_.columns_), rows = static_cast<std::size_t>(chunk.rows);
    auto line = static_cast<std::size_t>(row);
    const uint8_t* withData = swept.classesOf(0) + line * columns;
    for (const KeptWind& kept : keptWinds_) {
      std::size_t band = bands_[static_cast<std::size_t>(kept.wind)].slot;
      const uint8_t* plane = buffer.planes.data() + sink_.kept_.offsetIn(kept.pass, rows, line) +
                             kept.slot * sink_.kept_.planeBytes();
      unpackPlane(plane, withData, sink_.columns_, buffer.classes.data() + (band * rows + line) * columns);
    }
  }

  StepOutcome write(int at, const ChunkRows& chunk, const SweptChunk& swept) override {
    const Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    std::size_t cells = static_cast<std::size_t>(chunk.rows) * static_cast<std::size_t>(sink_.columns_);
    std::vector<const void*> bands;
    for (const Band& band : bands_) {
      bands.push_back(band.own ? swept.classesOf(band.slot) : buffer.classes.data() + band.slot * cells);
    }
    std::string problem;
    if (!sink_.writer_.writeRows(chunk.firstRow, chunk.rows, bands, problem)) return {TargetNotWritten, problem};
    return {};
  }

 private:
  /// Where a band's classes come from: the pass's own wind in a slot, or the kept classes in a slot.
  struct Band {
    bool own = false;
    std::size_t slot = 0;
  };
  struct KeptWind {
    std::size_t pass = 0;
    std::size_t slot = 0;
    int wind = 0;
  };
  struct Buffer {
    std::vector<uint8_t> planes;   // every keeping pass's, as KeptPlanes reads them
    std::vector<uint8_t> classes;  // each kept wind's rows x columns, in the order of its band
  };

  const BandSink& sink_;
  const WindPass& pass_;
  std::vector<Band> bands_ = std::vector<Band>(sink_.writer_.bands());
  std::vector<KeptWind> keptWinds_;
  std::array<Buffer, ChunkBuffers> buffers_;
};

std::unique_ptr<PassSink> BandSink::forPass(std::size_t index) {
  if (index < kept_.keepingPasses()) return kept_.keeper(index);
  return std::make_unique<Writing>(*this, passes_[index]);
}

RoseShareSink::RoseShareSink(const std::vector<WindPass>& passes, KeptPlanes& kept, int columns,
                             const std::vector<ShareTerm>& terms, double totalWeight, ClassRasterWriter& writer)
    : passes_(passes), kept_(kept), columns_(columns), terms_(terms), totalWeight_(totalWeight), writer_(writer) {}

/// The last pass: the shares of each row of the chunk from its own winds' classes and the kept
/// planes, added up on every thread, and the share band written.
class RoseShareSink::Adding final : public PassSink {
 public:
  Adding(const RoseShareSink& sink, const WindPass& pass) : sink_(sink) {
    for (const ShareTerm& term : sink_.terms_) {
      auto own = std::find(pass.winds.begin(), pass.winds.end(), term.wind);
      KeptPlanes::Place place = sink_.kept_.placeOf(term.wind);
      if (own != pass.winds.end()) place = {sink_.kept_.keepingPasses(), static_cast<std::size_t>(own - pass.winds.begin())};
      terms_.push_back({place, term.weight});
    }
  }

  std::size_t rowBytes() const override { return writingRowBytes(sink_.columns_, sink_.kept_.planeCount()); }

  StepOutcome prepare(int at, const ChunkRows& chunk) override {
    Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    buffer.shares.resize(static_cast<std::size_t>(chunk.rows) * static_cast<std::size_t>(sink_.columns_));
    return sink_.kept_.read(chunk, buffer.planes);
  }

  bool combinesRows() const override { return true; }

  /// The shares of one row of the chunk: for each cell with data, the terms' weights where their
  /// wind protects it, added in the terms' order, over the total weight.
  void combine(int at, const ChunkRows& chunk, const SweptChunk& swept, int row) override {
    Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    auto columns = static_cast<std::size_t>(sink_.columns_), rows = static_cast<std::size_t>(chunk.rows);
    auto line = static_cast<std::size_t>(row);
    // Any wind's classes tell the cells without data: 0 for every wind.
    const uint8_t* withData = swept.classesOf(0) + line * columns;
    float* shares = buffer.shares.data() + line * columns;
    const double total = sink_.totalWeight_;
    // A stretch of the row at a time, whose sums stay at hand while every term adds to them; the
    // classes of a kept wind unpacked from its plane, whose bytes hold eight cells each.
    constexpr std::size_t Stretch = 512;
    double sums[Stretch];
    uint8_t unpacked[Stretch];
    for (std::size_t first = 0; first < columns; first += Stretch) {
      const std::size_t count = std::min(Stretch, columns - first);
      std::fill(sums, sums + count, 0.0);
      for (const Term& term : terms_) {
        const uint8_t* classes = unpacked;
        if (term.place.pass == sink_.kept_.keepingPasses()) {
          classes = swept.classesOf(term.place.slot) + line * columns + first;
        } else {
          const uint8_t* plane = buffer.planes.data() + sink_.kept_.offsetIn(term.place.pass, rows, line) +
                                 term.place.slot * sink_.kept_.planeBytes();
          unpackPlane(plane + first / 8, withData + first, static_cast<int>(count), unpacked);
        }
        addWhereProtected(classes, term.weight, sums, count);
      }
      // The quotient of two doubles, rounded to a double and then to a float, is the quotient
      // rounded once to a float: a double's 53 bits are at least twice a float's 24 and two more,
      // and for such precisions the second rounding of a quotient never differs from a single one.
      float* __restrict stretch = shares + first;
      for (std::size_t column = 0; column < count; ++column) stretch[column] = static_cast<float>(sums[column] / total);
      for (std::size_t column = 0; column < count; ++column) {
        stretch[column] = withData[first + column] != WithoutData ? stretch[column] : ShareNoData;
      }
    }
  }

  StepOutcome write(int at, const ChunkRows& chunk, const SweptChunk&) override {
    std::string problem;
    if (!sink_.writer_.writeRows(chunk.firstRow, chunk.rows, {buffers_[static_cast<std::size_t>(at)].shares.data()},
                                 problem)) {
      return {TargetNotWritten, problem};
    }
    return {};
  }

 private:
  /// A term's wind, in the last pass (the place of a pass beyond the keeping ones) or kept.
  struct Term {
    KeptPlanes::Place place;
    double weight = 0;
  };
  struct Buffer {
    std::vector<uint8_t> planes;  // every keeping pass's, as KeptPlanes reads them
    std::vector<float> shares;    // rows x columns
  };

  const RoseShareSink& sink_;
  std::vector<Term> terms_;  // in the terms' order
  std::array<Buffer, ChunkBuffers> buffers_;
};

std::unique_ptr<PassSink> RoseShareSink::forPass(std::size_t index) {
  if (index < kept_.keepingPasses()) return kept_.keeper(index);
  return std::make_unique<Adding>(*this, passes_[index]);
}

}  // namespace leemap::tools
