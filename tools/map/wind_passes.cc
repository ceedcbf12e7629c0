#include "map/wind_passes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/gdal_errors.h"
#include "map/map_sweep.h"
#include "map/worker_pool.h"

namespace leemap::tools {
namespace {

/// The bytes of a chunk's buffers: three chunks are held, the one being read, the one being swept
/// and the one being written.
constexpr std::size_t ChunkBytes = std::size_t{16} << 20;
constexpr int MostChunkRows = 64;
constexpr uint8_t ProtectedClass = 1;

/// The bytes of a wind's plane of one row: a bit for each cell of the row as stored, cell c at bit
/// c % 8 of byte c / 8, set where the wind protects the cell.
std::size_t planeBytes(int columns) { return (static_cast<std::size_t>(columns) + 7) / 8; }

void packPlane(const uint8_t* classes, int columns, uint8_t* plane) {
  std::memset(plane, 0, planeBytes(columns));
  for (int column = 0; column < columns; ++column) {
    plane[column >> 3] |= static_cast<uint8_t>((classes[column] == ProtectedClass) << (column & 7));
  }
}

/// A work file of the run, written and read at offsets, removed when it goes away.
class WorkFile {
 public:
  static std::optional<WorkFile> create(const std::string& path, std::string& problem) {
    WorkFile file;
    file.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd_ < 0) {
      problem = "cannot create the work file " + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    file.path_ = path;
    return file;
  }
  WorkFile(WorkFile&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}
  WorkFile& operator=(WorkFile&&) = delete;
  ~WorkFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  bool write(const uint8_t* bytes, std::size_t count, off_t offset, std::string& problem) {
    return transfer(count, problem, "write", [&](std::size_t done) {
      return ::pwrite(fd_, bytes + done, count - done, offset + static_cast<off_t>(done));
    });
  }
  bool read(uint8_t* bytes, std::size_t count, off_t offset, std::string& problem) {
    return transfer(count, problem, "read", [&](std::size_t done) {
      return ::pread(fd_, bytes + done, count - done, offset + static_cast<off_t>(done));
    });
  }

 private:
  WorkFile() = default;

  template <typename Step>
  bool transfer(std::size_t count, std::string& problem, const char* what, Step step) {
    for (std::size_t done = 0; done < count;) {
      ssize_t moved = step(done);
      if (moved < 0 && errno == EINTR) continue;
      if (moved <= 0) {
        problem = std::string("cannot ") + what + " the work file " + path_ + ": " +
                  (moved < 0 ? std::strerror(errno) : "it ends too early");
        return false;
      }
      done += static_cast<std::size_t>(moved);
    }
    return true;
  }

  std::string path_;
  int fd_ = -1;
};

/// What a pass gives back: a failure's status and reason, said by the thread that reports.
struct PassOutcome {
  ToolStatus status = Written;
  std::string problem;
};

}  // namespace

/// What the passes that run side by side share: the output and the progress, one pass at a time;
/// and the word to stop when one of them fails.
struct WindPasses::Shared {
  std::mutex output;
  std::atomic<bool> stopped{false};
  long rowsDone = 0;  // of every pass
};

/// What a pass does with its rows.
struct WindPasses::Target {
  enum class Output { Bands, Planes, Shares } output = Output::Bands;
  ClassRasterWriter* writer = nullptr;
  WorkFile* planes = nullptr;
  const std::vector<ShareTerm>* terms = nullptr;
  double totalWeight = 1;
};

struct WindPasses::Pass {
  bool rowsTopDown = true;
  std::vector<int> winds;  // indexes of the run's winds
  int firstPlane = 0;      // of its winds' planes, among the planes of every pass in order
};

/// The rows of a pass between reading and writing: processing rows firstK to lastK, the stored rows
/// firstRow on.
struct WindPasses::Chunk {
  int firstK = 0;
  int lastK = 0;
  int firstRow = 0;
  int rows = 0;
  std::vector<double> elevations;  // rows x columns, as stored
  std::vector<uint8_t> classes;    // the pass's winds x rows x columns, as stored
  std::vector<uint8_t> planes;     // of a rose: the planes of the pass (of every pass, in the last)
  std::vector<float> shares;       // of a rose's last pass: rows x columns
};

/// One pass of the run: its sweeps, its two chunks and what it does with them.
class WindPasses::Sweeping {
 public:
  using Output = Target::Output;

  /// Reads through `source`, sweeps on `pool`, reads on `reader`.
  Sweeping(const WindPasses& passes, std::size_t passIndex, const Target& target, ElevationSource& source,
           Shared& shared, WorkerPool& pool, WorkerPool& reader)
      : run_(passes.run_), passes_(passes.passes_), index_(passIndex), pass_(passes.passes_[passIndex]),
        target_(target), source_(source), shared_(shared), pool_(pool), reader_(reader) {
    const RasterGeometry& geometry = source_.geometry();
    columns_ = geometry.columns;
    rows_ = geometry.rows;
    std::size_t rowBytes = static_cast<std::size_t>(columns_) * (sizeof(double) + pass_.winds.size());
    if (target_.output != Output::Bands) rowBytes += planeBytes(columns_) * planeCount() + sizeof(float) * columns_;
    chunkRows_ = static_cast<int>(std::clamp<std::size_t>(ChunkBytes / rowBytes, 1, MostChunkRows));
    if (target_.output == Output::Shares) {
      for (const ShareTerm& term : *target_.terms) {
        for (const Pass& pass : passes_) {
          auto found = std::find(pass.winds.begin(), pass.winds.end(), term.wind);
          if (found == pass.winds.end()) continue;
          termPlanes_.push_back({static_cast<std::size_t>(pass.firstPlane), pass.winds.size(),
                                 static_cast<std::size_t>(found - pass.winds.begin()), term.weight});
        }
      }
    }
  }

  PassOutcome run() {
    if (PassOutcome started = startSweeps(); started.status != Written) return started;
    // Three chunks at once: the one being read, the one being swept and the one being written.
    std::array<Chunk, 3> chunks;
    auto chunk = [&](int index) -> Chunk& { return chunks[static_cast<std::size_t>(index % 3)]; };
    int count = (rows_ + chunkRows_ - 1) / chunkRows_;
    PassOutcome outcome = read(0, chunk(0));
    for (int i = 0; i < count && outcome.status == Written; ++i) {
      if (shared_.stopped) return {};  // another pass failed, and says why
      PassOutcome readNext;
      if (i + 1 < count) reader_.start({{1, [&](int) { readNext = read(i + 1, chunk(i + 1)); }}});
      pool_.start(stages(chunk(i)));
      PassOutcome written = i > 0 ? write(chunk(i - 1)) : PassOutcome{};
      pool_.wait();
      reader_.wait();
      // What fails first in the order of one thread doing them in turn is what the run reports:
      // the chunk before written, this one swept, the next one read.
      for (const PassOutcome& step : {written, swept(), readNext}) {
        if (step.status != Written) {
          outcome = step;
          break;
        }
      }
      if (outcome.status == Written && i + 1 == count) outcome = write(chunk(i));
      std::lock_guard lock(shared_.output);
      shared_.rowsDone += chunk(i).rows;
      run_.meter->update(run_.progressShare * static_cast<double>(shared_.rowsDone) /
                         (static_cast<double>(passes_.size()) * rows_));
    }
    if (outcome.status != Written) shared_.stopped = true;
    return outcome;
  }

 private:
  struct Failure {
    int k = INT_MAX;  // the processing row
    std::string reason;
  };

  /// Where a term's wind has its planes in a chunk: the first plane of its pass's region, the
  /// planes of a row of that region, and its own among them.
  struct TermPlane {
    std::size_t firstPlane = 0;
    std::size_t width = 0;
    std::size_t slot = 0;
    double weight = 0;
  };

  std::size_t planeCount() const {
    return target_.output == Output::Shares ? static_cast<std::size_t>(pass_.firstPlane) + pass_.winds.size()
                                            : pass_.winds.size();
  }
  /// Where the pass's own planes start in a chunk's planes, in planes of its rows.
  std::size_t ownRegion() const {
    return target_.output == Output::Shares ? static_cast<std::size_t>(pass_.firstPlane) : 0;
  }
  /// Where a pass's region of planes lies in the work file: its winds' planes, row by row.
  off_t fileRegion(const Pass& pass, int firstRow) const {
    std::size_t bytes = planeBytes(columns_);
    return static_cast<off_t>(bytes * (static_cast<std::size_t>(rows_) * static_cast<std::size_t>(pass.firstPlane) +
                                       static_cast<std::size_t>(firstRow) * pass.winds.size()));
  }

  int storedRow(int k) const {
    int fromNorth = pass_.rowsTopDown ? k - 1 : rows_ - k;
    return source_.southRowFirst() ? rows_ - 1 - fromNorth : fromNorth;
  }

  PassOutcome startSweeps() {
    for (int wind : pass_.winds) {
      std::string problem;
      std::unique_ptr<MapSweep> sweep =
          MapSweep::start(source_.geometry(), run_.winds[static_cast<std::size_t>(wind)], run_.angle, problem);
      if (!sweep) return {SourceRefused, run_.sourcePath + ": " + problem};
      // Processing column 1 is the stored row's last cell.
      reversed_.push_back(sweep->columnsLeftToRight() == source_.eastColumnFirst());
      sweeps_.push_back(std::move(sweep));
      scratch_.emplace_back(reversed_.back() ? static_cast<std::size_t>(columns_) : 0);
    }
    failures_.resize(pass_.winds.size());
    return {};
  }

  /// Reads a chunk, on the reading thread.
  PassOutcome read(int chunkIndex, Chunk& chunk) {
    GdalErrors gdal;  // the failures of this thread's GDAL calls, for their reasons
    chunk.firstK = chunkIndex * chunkRows_ + 1;
    chunk.lastK = std::min(rows_, chunk.firstK + chunkRows_ - 1);
    chunk.rows = chunk.lastK - chunk.firstK + 1;
    chunk.firstRow = std::min(storedRow(chunk.firstK), storedRow(chunk.lastK));
    auto cells = static_cast<std::size_t>(chunk.rows) * static_cast<std::size_t>(columns_);
    chunk.elevations.resize(cells);
    chunk.classes.resize(cells * pass_.winds.size());
    if (target_.output != Output::Bands) {
      chunk.planes.resize(static_cast<std::size_t>(chunk.rows) * planeCount() * planeBytes(columns_));
    }
    if (target_.output == Output::Shares) chunk.shares.resize(cells);
    std::string problem;
    for (int k = chunk.firstK; k <= chunk.lastK; ++k) {
      int row = storedRow(k);
      double* elevations = chunk.elevations.data() + static_cast<std::size_t>(row - chunk.firstRow) * columns_;
      if (!source_.readRow(row, false, elevations, problem)) return {SourceUnreadable, problem};
    }
    if (target_.output == Output::Shares) {
      // The planes of the passes before, of the chunk's rows.
      std::size_t bytes = planeBytes(columns_);
      for (std::size_t before = 0; before < index_; ++before) {
        const Pass& pass = passes_[before];
        uint8_t* region = chunk.planes.data() + static_cast<std::size_t>(chunk.rows) * bytes * pass.firstPlane;
        if (!target_.planes->read(region, static_cast<std::size_t>(chunk.rows) * pass.winds.size() * bytes,
                                  fileRegion(pass, chunk.firstRow), problem)) {
          return {TargetNotWritten, problem};
        }
      }
    }
    return {};
  }

  std::vector<WorkerPool::Stage> stages(Chunk& chunk) {
    std::vector<WorkerPool::Stage> stages{{static_cast<int>(pass_.winds.size()), [this, &chunk](int slot) {
                                             sweep(chunk, slot);
                                           }}};
    if (target_.output == Output::Shares) {
      stages.push_back({chunk.rows, [this, &chunk](int row) { combine(chunk, row); }});
    }
    return stages;
  }

  /// Classifies the chunk's rows for the pass's wind in `slot`, in processing order.
  void sweep(Chunk& chunk, int slot) {
    auto at = static_cast<std::size_t>(slot);
    MapSweep& sweep = *sweeps_[at];
    bool reversed = reversed_[at];
    auto columns = static_cast<std::size_t>(columns_);
    std::size_t bytes = planeBytes(columns_);
    std::string problem;
    for (int k = chunk.firstK; k <= chunk.lastK && failures_[at].reason.empty(); ++k) {
      auto row = static_cast<std::size_t>(storedRow(k) - chunk.firstRow);
      const double* elevations = chunk.elevations.data() + row * columns;
      if (reversed) {
        std::reverse_copy(elevations, elevations + columns, scratch_[at].begin());
        elevations = scratch_[at].data();
      }
      int position = -1;
      const uint8_t* classes = sweep.classifyRow(k, elevations, problem, position);
      if (classes == nullptr) {
        int stored = storedRow(k);
        std::string where = position < 0 ? ""
                                         : " (pixel " + std::to_string(reversed ? columns_ - 1 - position : position) +
                                               ", line " + std::to_string(stored) + ")";
        failures_[at] = {k, run_.sourcePath + ": " + problem + where};
        break;
      }
      uint8_t* stored = chunk.classes.data() + (at * static_cast<std::size_t>(chunk.rows) + row) * columns;
      if (reversed) {
        std::reverse_copy(classes, classes + columns, stored);
      } else {
        std::copy(classes, classes + columns, stored);
      }
      if (target_.output != Output::Bands) {
        std::size_t plane = ownRegion() * static_cast<std::size_t>(chunk.rows) + row * pass_.winds.size() + at;
        packPlane(stored, columns_, chunk.planes.data() + plane * bytes);
      }
    }
  }

  /// The shares of one row of the chunk, in the rose's last pass: for each cell, the terms' weights
  /// where their wind protects it, added in the terms' order, over the total weight.
  void combine(Chunk& chunk, int row) {
    auto columns = static_cast<std::size_t>(columns_);
    std::size_t bytes = planeBytes(columns_);
    std::vector<double> sums(columns, 0.0);
    for (const TermPlane& term : termPlanes_) {
      const uint8_t* plane =
          chunk.planes.data() +
          (static_cast<std::size_t>(chunk.rows) * term.firstPlane + static_cast<std::size_t>(row) * term.width + term.slot) *
              bytes;
      double weight = term.weight;
      // Adding 0 where the wind does not protect the cell leaves the sum as it is: the sums hold
      // 0 or more, and x + 0 is x for each of them.
      for (std::size_t column = 0; column < columns; ++column) {
        sums[column] += ((plane[column >> 3] >> (column & 7)) & 1) != 0 ? weight : 0.0;
      }
    }
    // Any wind's classes tell the cells without data: 0 for every wind.
    const uint8_t* classes = chunk.classes.data() + static_cast<std::size_t>(row) * columns;
    float* shares = chunk.shares.data() + static_cast<std::size_t>(row) * columns;
    double total = target_.totalWeight;
    for (std::size_t column = 0; column < columns; ++column) {
      // The quotient of two doubles, rounded to a double and then to a float, is the quotient
      // rounded once to a float: a double's 53 bits are at least twice a float's 24 and two more,
      // and for such precisions the second rounding of a quotient never differs from a single one.
      shares[column] = classes[column] == NoDataClass ? NoDataShare : static_cast<float>(sums[column] / total);
    }
  }

  /// The first failure of the sweeps in processing order (in the pass's order of winds within a
  /// row), or none.
  PassOutcome swept() const {
    const Failure* first = nullptr;
    for (const Failure& failure : failures_) {
      if (!failure.reason.empty() && (first == nullptr || failure.k < first->k)) first = &failure;
    }
    if (first == nullptr) return {};
    return {SourceRefused, first->reason};
  }

  PassOutcome write(const Chunk& chunk) {
    std::string problem;
    std::lock_guard lock(shared_.output);
    auto cells = static_cast<std::size_t>(chunk.rows) * static_cast<std::size_t>(columns_);
    bool written = true;
    switch (target_.output) {
      case Output::Bands:
        for (std::size_t slot = 0; slot < pass_.winds.size() && written; ++slot) {
          written = target_.writer->writeRows(pass_.winds[slot] + 1, chunk.firstRow, chunk.rows,
                                              chunk.classes.data() + slot * cells, problem);
        }
        break;
      case Output::Planes:
        written = target_.planes->write(chunk.planes.data(), chunk.planes.size(), fileRegion(pass_, chunk.firstRow),
                                        problem);
        break;
      case Output::Shares:
        written = target_.writer->writeRows(1, chunk.firstRow, chunk.rows, chunk.shares.data(), problem);
        break;
    }
    if (written) return {};
    return {TargetNotWritten, problem};
  }

  const WindRun& run_;
  const std::vector<Pass>& passes_;
  std::size_t index_;
  const Pass& pass_;
  Target target_;
  ElevationSource& source_;
  Shared& shared_;
  WorkerPool& pool_;
  WorkerPool& reader_;
  int columns_ = 0;
  int rows_ = 0;
  int chunkRows_ = 1;
  std::vector<std::unique_ptr<MapSweep>> sweeps_;  // of the pass's winds, in its order
  std::vector<bool> reversed_;
  std::vector<std::vector<double>> scratch_;  // a row in processing order, for each reversed wind
  std::vector<Failure> failures_;
  std::vector<TermPlane> termPlanes_;  // of a rose's last pass, in the terms' order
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
  // Passes of as even a size as PassWinds allows.
  int firstPlane = 0;
  for (const auto& [winds, rowsTopDown] : {std::pair{&topDown, true}, std::pair{&bottomUp, false}}) {
    auto count = static_cast<int>(winds->size());
    int passCount = (count + PassWinds - 1) / PassWinds;
    for (int pass = 0, taken = 0; pass < passCount; ++pass) {
      int size = (count - taken) / (passCount - pass);
      Pass next{rowsTopDown, std::vector<int>(winds->begin() + taken, winds->begin() + taken + size), firstPlane};
      passes->passes_.push_back(std::move(next));
      taken += size;
      firstPlane += size;
    }
  }
  return passes;
}

int WindPasses::widestPass() const {
  std::size_t widest = 0;
  for (const Pass& pass : passes_) widest = std::max(widest, pass.winds.size());
  return static_cast<int>(widest);
}

namespace {

/// The threads beside the one that reads and writes: none for one thread, and never more than
/// there are tasks for at once.
int poolThreads(int threads, int tasks) { return threads <= 1 ? 0 : std::min(threads, std::max(tasks, 1)); }

}  // namespace

ToolStatus WindPasses::sweep(const std::vector<std::size_t>& passes, const Target& target, Shared& shared) {
  int threads = run_.threads;
  std::vector<PassOutcome> outcomes(passes.size());
  if (threads <= 1 || passes.size() == 1) {
    WorkerPool pool(poolThreads(threads, target.output == Target::Output::Shares ? std::max(widestPass(), MostChunkRows)
                                                                                       : widestPass())),
        reader(threads > 1 ? 1 : 0);
    for (std::size_t at = 0; at < passes.size() && outcomes[at > 0 ? at - 1 : 0].status == Written; ++at) {
      outcomes[at] = Sweeping(*this, passes[at], target, *run_.source, shared, pool, reader).run();
    }
  } else {
    // Each pass reads through a handle of its own, and sweeps on a share of the threads as large
    // as its share of the winds.
    std::size_t first = passes_[passes[0]].winds.size(), second = passes_[passes[1]].winds.size();
    int firstThreads = std::clamp(static_cast<int>(std::lround(threads * static_cast<double>(first) /
                                                                static_cast<double>(first + second))),
                                  1, threads - 1);
    std::ostream silent(nullptr);  // the source said its notes when it was first opened
    ToolMessages quiet("", silent, true);
    ToolStatus opened = Written;
    std::unique_ptr<ElevationSource> source = ElevationSource::open(run_.sourcePath, quiet, opened);
    if (!source) {
      run_.messages->failure("cannot read " + run_.sourcePath + " again");
      return opened;
    }
    WorkerPool firstPool(poolThreads(firstThreads, static_cast<int>(first))), firstReader(1);
    WorkerPool secondPool(poolThreads(threads - firstThreads, static_cast<int>(second))), secondReader(1);
    std::thread other([&] {
      outcomes[1] = Sweeping(*this, passes[1], target, *source, shared, secondPool, secondReader).run();
    });
    outcomes[0] = Sweeping(*this, passes[0], target, *run_.source, shared, firstPool, firstReader).run();
    other.join();
  }
  for (const PassOutcome& outcome : outcomes) {
    if (outcome.status == Written) continue;
    run_.messages->failure(outcome.problem);
    return outcome.status;
  }
  return Written;
}

ToolStatus WindPasses::writeBands(ClassRasterWriter& writer) {
  Shared shared;
  Target target{Target::Output::Bands, &writer};
  // The passes of the two row orders side by side, the first of each, then the second of each...
  std::vector<std::size_t> topDown, bottomUp;
  for (std::size_t pass = 0; pass < passes_.size(); ++pass) (passes_[pass].rowsTopDown ? topDown : bottomUp).push_back(pass);
  for (std::size_t round = 0; round < std::max(topDown.size(), bottomUp.size()); ++round) {
    std::vector<std::size_t> together;
    for (const std::vector<std::size_t>* order : {&topDown, &bottomUp}) {
      if (round < order->size()) together.push_back((*order)[round]);
    }
    if (ToolStatus status = sweep(together, target, shared); status != Written) return status;
  }
  return Written;
}

ToolStatus WindPasses::writeShares(const std::vector<ShareTerm>& terms, double totalWeight,
                                   ClassRasterWriter& writer) {
  std::string problem;
  bool planesNeeded = passes_.size() > 1;
  std::optional<WorkFile> planes = planesNeeded ? WorkFile::create(writer.workPath("planes"), problem) : std::nullopt;
  if (planesNeeded && !planes) {
    run_.messages->failure(problem);
    return TargetNotWritten;
  }
  // One pass after the other: the last one adds up what the others kept.
  Shared shared;
  for (std::size_t pass = 0; pass < passes_.size(); ++pass) {
    bool last = pass + 1 == passes_.size();
    Target target{last ? Target::Output::Shares : Target::Output::Planes, &writer,
                      planes ? &*planes : nullptr, &terms, totalWeight};
    if (ToolStatus status = sweep({pass}, target, shared); status != Written) return status;
  }
  return Written;
}

}  // namespace leemap::tools
