#include "map/class_sinks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/share_band.h"

namespace leemap::tools {
namespace {

constexpr uint8_t ProtectedClass = 1;

/// The plane of the cells of a row of classes that are `wanted`, or not: cell c at bit c % 8 of
/// byte c / 8.
template <typename Wanted>
void packPlane(const uint8_t* classes, int columns, std::size_t bytes, uint8_t* plane, Wanted wanted) {
  std::memset(plane, 0, bytes);
  for (int column = 0; column < columns; ++column) {
    plane[column >> 3] |= static_cast<uint8_t>(static_cast<int>(wanted(classes[column])) << (column & 7));
  }
}

bool bitOf(const uint8_t* plane, std::size_t column) { return ((plane[column >> 3] >> (column & 7)) & 1) != 0; }

class BandPart final : public PassSink {
 public:
  BandPart(const WindPass& pass, ClassRasterWriter& writer, std::mutex& output)
      : pass_(pass), writer_(writer), output_(output) {}

  StepOutcome write(int, const ChunkRows& chunk, const SweptChunk& swept) override {
    std::string problem;
    std::lock_guard lock(output_);
    for (std::size_t slot = 0; slot < pass_.winds.size(); ++slot) {
      if (!writer_.writeRows(pass_.winds[slot] + 1, chunk.firstRow, chunk.rows, swept.classesOf(slot), problem)) {
        return {TargetNotWritten, problem};
      }
    }
    return {};
  }

 private:
  const WindPass& pass_;
  ClassRasterWriter& writer_;
  std::mutex& output_;
};

}  // namespace

BandSink::BandSink(const std::vector<WindPass>& passes, ClassRasterWriter& writer, std::mutex& output)
    : passes_(passes), writer_(writer), output_(output) {}

std::unique_ptr<PassSink> BandSink::forPass(std::size_t index) {
  return std::make_unique<BandPart>(passes_[index], writer_, output_);
}

RoseShareSink::RoseShareSink(const std::vector<WindPass>& passes, int columns, int rows, bool southRowFirst,
                             const std::vector<ShareTerm>& terms, double totalWeight, WorkFile& planes,
                             ClassRasterWriter& writer, std::mutex& output)
    : passes_(passes), columns_(columns), rows_(rows), southRowFirst_(southRowFirst), terms_(terms),
      totalWeight_(totalWeight), planes_(planes), writer_(writer), output_(output) {
  std::size_t first = 0;
  for (const WindPass& pass : passes_) {
    firstPlanes_.push_back(first);
    first += pass.winds.size();
  }
}

std::size_t RoseShareSink::planeBytes() const { return (static_cast<std::size_t>(columns_) + 7) / 8; }

std::size_t RoseShareSink::planeCount() const {
  return passes_.empty() ? 0 : firstPlanes_.back() + passes_.back().winds.size();
}

off_t RoseShareSink::passRegion(std::size_t pass, int firstRow) const {
  return static_cast<off_t>(planeBytes() * (static_cast<std::size_t>(rows_) * firstPlanes_[pass] +
                                            static_cast<std::size_t>(firstRow) * passes_[pass].winds.size()));
}

off_t RoseShareSink::dataRegion(int firstRow) const {
  return static_cast<off_t>(planeBytes() *
                            (static_cast<std::size_t>(rows_) * planeCount() + static_cast<std::size_t>(firstRow)));
}

/// A pass's planes: each wind's cells that it protects, and in the first pass the cells with data.
class RoseShareSink::Part final : public PassSink {
 public:
  Part(RoseShareSink& sink, std::size_t pass) : sink_(sink), pass_(pass), keepsData_(pass == 0) {}

  std::size_t rowBytes() const override { return sink_.planeBytes() * (winds() + 1); }

  void prepare(int buffer, const ChunkRows& chunk) override {
    auto rows = static_cast<std::size_t>(chunk.rows);
    planes_[static_cast<std::size_t>(buffer)].resize(rows * winds() * sink_.planeBytes());
    data_[static_cast<std::size_t>(buffer)].resize(keepsData_ ? rows * sink_.planeBytes() : 0);
  }

  void take(int buffer, int slot, const ChunkRows& chunk, const SweptChunk& swept) override {
    std::size_t bytes = sink_.planeBytes();
    auto at = static_cast<std::size_t>(buffer), columns = static_cast<std::size_t>(sink_.columns_);
    for (std::size_t row = 0; row < static_cast<std::size_t>(chunk.rows); ++row) {
      const uint8_t* stored = swept.classesOf(static_cast<std::size_t>(slot)) + row * columns;
      uint8_t* plane = planes_[at].data() + (row * winds() + static_cast<std::size_t>(slot)) * bytes;
      packPlane(stored, sink_.columns_, bytes, plane, [](uint8_t cell) { return cell == ProtectedClass; });
      // Any wind's classes tell the cells without data: 0 for every wind.
      if (slot == 0 && keepsData_) {
        packPlane(stored, sink_.columns_, bytes, data_[at].data() + row * bytes,
                  [](uint8_t cell) { return cell != NoDataClass; });
      }
    }
  }

  StepOutcome write(int buffer, const ChunkRows& chunk, const SweptChunk&) override {
    // The pass's own regions of the work file: no other pass writes there.
    std::string problem;
    const std::vector<uint8_t>& planes = planes_[static_cast<std::size_t>(buffer)];
    const std::vector<uint8_t>& data = data_[static_cast<std::size_t>(buffer)];
    bool written =
        sink_.planes_.write(planes.data(), planes.size(), sink_.passRegion(pass_, chunk.firstRow), problem) &&
        sink_.planes_.write(data.data(), data.size(), sink_.dataRegion(chunk.firstRow), problem);
    return written ? StepOutcome{} : StepOutcome{TargetNotWritten, problem};
  }

 private:
  std::size_t winds() const { return sink_.passes_[pass_].winds.size(); }

  RoseShareSink& sink_;
  std::size_t pass_;
  bool keepsData_;
  std::array<std::vector<uint8_t>, ChunkBuffers> planes_;  // rows x winds planes, as the work file has them
  std::array<std::vector<uint8_t>, ChunkBuffers> data_;    // a plane a row
};

std::unique_ptr<PassSink> RoseShareSink::forPass(std::size_t index) { return std::make_unique<Part>(*this, index); }

/// The rose's last pass: the planes of every pass read back, and the shares added up row by row.
class RoseShareSink::Adding final : public ChunkSteps {
 public:
  explicit Adding(const RoseShareSink& sink) : sink_(sink) {
    for (const ShareTerm& term : sink_.terms_) {
      for (std::size_t pass = 0; pass < sink_.passes_.size(); ++pass) {
        const std::vector<int>& winds = sink_.passes_[pass].winds;
        auto found = std::find(winds.begin(), winds.end(), term.wind);
        if (found == winds.end()) continue;
        terms_.push_back({sink_.firstPlanes_[pass], winds.size(), static_cast<std::size_t>(found - winds.begin()),
                          term.weight});
      }
    }
  }

  StepOutcome read(int at, const ChunkRows& chunk) override {
    Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    auto rows = static_cast<std::size_t>(chunk.rows);
    std::size_t bytes = sink_.planeBytes();
    buffer.planes.resize(rows * sink_.planeCount() * bytes);
    buffer.data.resize(rows * bytes);
    buffer.shares.resize(rows * static_cast<std::size_t>(sink_.columns_));
    std::string problem;
    bool read = sink_.planes_.read(buffer.data.data(), buffer.data.size(), sink_.dataRegion(chunk.firstRow), problem);
    for (std::size_t pass = 0; pass < sink_.passes_.size(); ++pass) {
      uint8_t* region = buffer.planes.data() + rows * bytes * sink_.firstPlanes_[pass];
      read = read && sink_.planes_.read(region, rows * sink_.passes_[pass].winds.size() * bytes,
                                        sink_.passRegion(pass, chunk.firstRow), problem);
    }
    return read ? StepOutcome{} : StepOutcome{TargetNotWritten, problem};
  }

  std::vector<WorkerPool::Stage> work(int buffer, const ChunkRows& chunk) override {
    return {{chunk.rows, [this, buffer, chunk](int row) { add(buffer, chunk, row); }}};
  }

  StepOutcome write(int buffer, const ChunkRows& chunk) override {
    std::string problem;
    std::lock_guard lock(sink_.output_);
    bool written = sink_.writer_.writeRows(1, chunk.firstRow, chunk.rows,
                                           buffers_[static_cast<std::size_t>(buffer)].shares.data(), problem);
    return written ? StepOutcome{} : StepOutcome{TargetNotWritten, problem};
  }

  /// The bytes of a row of its buffers: the planes of every pass and of the cells with data, and the shares.
  std::size_t rowBytes() const {
    return sink_.planeBytes() * (sink_.planeCount() + 1) + sizeof(float) * static_cast<std::size_t>(sink_.columns_);
  }

 private:
  /// Where a term's wind has its planes in a chunk: the first plane of its pass's region, the
  /// planes of a row of that region, and its own among them.
  struct TermPlane {
    std::size_t firstPlane = 0;
    std::size_t width = 0;
    std::size_t slot = 0;
    double weight = 0;
  };

  struct Buffer {
    std::vector<uint8_t> planes;  // every pass's, as the work file has them
    std::vector<uint8_t> data;    // the plane of the cells with data, row by row
    std::vector<float> shares;    // rows x columns
  };

  /// The shares of one row of the chunk: for each cell with data, the terms' weights where their
  /// wind protects it, added in the terms' order, over the total weight.
  void add(int at, const ChunkRows& chunk, int row) {
    Buffer& buffer = buffers_[static_cast<std::size_t>(at)];
    auto columns = static_cast<std::size_t>(sink_.columns_);
    std::size_t bytes = sink_.planeBytes();
    std::vector<double> sums(columns, 0.0);
    for (const TermPlane& term : terms_) {
      const uint8_t* plane = buffer.planes.data() + (static_cast<std::size_t>(chunk.rows) * term.firstPlane +
                                                     static_cast<std::size_t>(row) * term.width + term.slot) *
                                                        bytes;
      double weight = term.weight;
      // Adding 0 where the wind does not protect the cell leaves the sum as it is: the sums hold
      // 0 or more, and x + 0 is x for each of them.
      for (std::size_t column = 0; column < columns; ++column) sums[column] += bitOf(plane, column) ? weight : 0.0;
    }
    const uint8_t* data = buffer.data.data() + static_cast<std::size_t>(row) * bytes;
    float* shares = buffer.shares.data() + static_cast<std::size_t>(row) * columns;
    double total = sink_.totalWeight_;
    for (std::size_t column = 0; column < columns; ++column) {
      // The quotient of two doubles, rounded to a double and then to a float, is the quotient
      // rounded once to a float: a double's 53 bits are at least twice a float's 24 and two more,
      // and for such precisions the second rounding of a quotient never differs from a single one.
      shares[column] = bitOf(data, column) ? static_cast<float>(sums[column] / total) : ShareNoData;
    }
  }

  const RoseShareSink& sink_;
  std::vector<TermPlane> terms_;  // in the terms' order
  std::array<Buffer, ChunkBuffers> buffers_;
};

StepOutcome RoseShareSink::finish(const PassRunner& run) {
  Adding adding(*this);
  ChunkPlan plan{rows_, ChunkPlan::rowsFor(adding.rowBytes()), true, southRowFirst_};
  return run(adding, plan);
}

}  // namespace leemap::tools
