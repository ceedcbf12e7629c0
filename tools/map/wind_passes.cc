#include "map/wind_passes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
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

/// The plane of the cells of a row of classes that are `wanted`, or not.
template <typename Wanted>
void packPlane(const uint8_t* classes, int columns, uint8_t* plane, Wanted wanted) {
  std::memset(plane, 0, planeBytes(columns));
  for (int column = 0; column < columns; ++column) {
    plane[column >> 3] |= static_cast<uint8_t>(static_cast<int>(wanted(classes[column])) << (column & 7));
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

/// The threads beside the one that reads and writes: none for one thread, and never more than
/// there are tasks for at once.
int poolThreads(int threads, std::size_t tasks) {
  return threads <= 1 ? 0 : std::min(threads, static_cast<int>(std::max<std::size_t>(tasks, 1)));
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

/// What a pass does with its rows: writes its winds' bands, keeps their planes in the rose's work
/// file, or (the rose's last pass, without winds of its own) adds up the planes of every pass into
/// the share band.
//
// The work file holds a region for each pass in order, its winds' planes row by row, and then the
// plane of the cells with data, which the first pass keeps, row by row:
//
//   pass 1: row 0 [wind a][wind b] row 1 [a][b] ...   pass 2: row 0 [c][d][e] ...   data: row 0, row 1 ...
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
  bool keepsData = false;  // keeps the plane of the cells with data: the first pass of a rose
};

/// The rows of a pass between reading and writing: processing rows firstK to lastK, the stored rows
/// firstRow on.
struct WindPasses::Chunk {
  int firstK = 0;
  int lastK = 0;
  int firstRow = 0;
  int rows = 0;
  std::vector<ElevationRow> elevations;  // a row each, as stored
  std::vector<uint8_t> classes;    // the pass's winds x rows x columns, as stored
  std::vector<uint8_t> planes;     // of a rose: the pass's own (every pass's, in the last), as the work file has them
  std::vector<uint8_t> data;       // of a rose: the plane of the cells with data, row by row
  std::vector<float> shares;       // of a rose's last pass: rows x columns
};

/// One pass of the run: its sweeps, its chunks and what it does with them.
class WindPasses::Sweeping {
 public:
  using Output = Target::Output;

  /// Reads through `source`, sweeps on `pool`, reads on `reader`.
  Sweeping(const WindPasses& passes, const Pass& pass, const Target& target, ElevationSource& source, Shared& shared,
           WorkerPool& pool, WorkerPool& reader)
      : run_(passes.run_), passes_(passes.passes_), pass_(pass), target_(target), source_(source), shared_(shared),
        pool_(pool), reader_(reader) {
    columns_ = source_.geometry().columns;
    rows_ = source_.geometry().rows;
    std::size_t bytes = planeBytes(columns_), winds = pass_.winds.size();
    std::size_t rowBytes = target_.output == Output::Shares
                               ? bytes * (planeCount() + 1) + sizeof(float) * static_cast<std::size_t>(columns_)
                               : static_cast<std::size_t>(columns_) *
                                     ((source_.geometry().wholeElevations ? sizeof(int16_t) : sizeof(double)) + 1 + winds);
    if (target_.output == Output::Planes) rowBytes += bytes * (winds + 1);
    chunkRows_ = static_cast<int>(std::clamp<std::size_t>(ChunkBytes / rowBytes, 1, MostChunkRows));
    if (target_.output == Output::Shares) {
      for (const ShareTerm& term : *target_.terms) {
        for (const Pass& each : passes_) {
          auto found = std::find(each.winds.begin(), each.winds.end(), term.wind);
          if (found == each.winds.end()) continue;
          termPlanes_.push_back({static_cast<std::size_t>(each.firstPlane), each.winds.size(),
                                 static_cast<std::size_t>(found - each.winds.begin()), term.weight});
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
                         static_cast<double>(shared_.rowsOfRun));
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

  /// The planes of a row of the chunks: the pass's winds', or every pass's in the last.
  std::size_t planeCount() const {
    if (target_.output != Output::Shares) return pass_.winds.size();
    return static_cast<std::size_t>(passes_.back().firstPlane) + passes_.back().winds.size();
  }
  /// Where a pass's region of planes lies in the work file.
  off_t fileRegion(const Pass& pass, int firstRow) const {
    std::size_t bytes = planeBytes(columns_);
    return static_cast<off_t>(bytes * (static_cast<std::size_t>(rows_) * static_cast<std::size_t>(pass.firstPlane) +
                                       static_cast<std::size_t>(firstRow) * pass.winds.size()));
  }
  /// Where the plane of the cells with data lies in the work file: after every pass's region.
  off_t dataRegion(int firstRow) const {
    std::size_t bytes = planeBytes(columns_), planes = static_cast<std::size_t>(passes_.back().firstPlane) +
                                                        passes_.back().winds.size();
    return static_cast<off_t>(bytes * (static_cast<std::size_t>(rows_) * planes + static_cast<std::size_t>(firstRow)));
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
      sweep->takeRowsAsStored(source_.eastColumnFirst());
      sweeps_.push_back(std::move(sweep));
    }
    failures_.resize(pass_.winds.size());
    return {};
  }

  /// Reads a chunk, on the reading thread: its elevations, or in the rose's last pass the planes
  /// that the passes kept of its rows.
  PassOutcome read(int chunkIndex, Chunk& chunk) {
    GdalErrors gdal;  // the failures of this thread's GDAL calls, for their reasons
    chunk.firstK = chunkIndex * chunkRows_ + 1;
    chunk.lastK = std::min(rows_, chunk.firstK + chunkRows_ - 1);
    chunk.rows = chunk.lastK - chunk.firstK + 1;
    chunk.firstRow = std::min(storedRow(chunk.firstK), storedRow(chunk.lastK));
    auto rows = static_cast<std::size_t>(chunk.rows);
    std::size_t cells = rows * static_cast<std::size_t>(columns_), bytes = planeBytes(columns_);
    chunk.elevations.resize(target_.output == Output::Shares ? 0 : rows);
    // A byte before the first row, so that each row's place is indexed from 1 as the sweeps take it.
    chunk.classes.resize(1 + cells * pass_.winds.size());
    chunk.planes.resize(target_.output == Output::Bands ? 0 : rows * planeCount() * bytes);
    chunk.data.resize(target_.output == Output::Shares || pass_.keepsData ? rows * bytes : 0);
    chunk.shares.resize(target_.output == Output::Shares ? cells : 0);
    std::string problem;
    if (target_.output != Output::Shares) {
      for (int k = chunk.firstK; k <= chunk.lastK; ++k) {
        int row = storedRow(k);
        ElevationRow& elevations = chunk.elevations[static_cast<std::size_t>(row - chunk.firstRow)];
        if (!source_.readRow(row, elevations, problem)) return {SourceUnreadable, problem};
      }
      return {};
    }
    bool read = target_.planes->read(chunk.data.data(), chunk.data.size(), dataRegion(chunk.firstRow), problem);
    for (const Pass& pass : passes_) {
      uint8_t* region = chunk.planes.data() + rows * bytes * static_cast<std::size_t>(pass.firstPlane);
      read = read && target_.planes->read(region, rows * pass.winds.size() * bytes, fileRegion(pass, chunk.firstRow),
                                          problem);
    }
    return read ? PassOutcome{} : PassOutcome{TargetNotWritten, problem};
  }

  std::vector<WorkerPool::Stage> stages(Chunk& chunk) {
    if (target_.output == Output::Shares) return {{chunk.rows, [this, &chunk](int row) { combine(chunk, row); }}};
    return {{static_cast<int>(pass_.winds.size()), [this, &chunk](int slot) { sweep(chunk, slot); }}};
  }

  /// Classifies the chunk's rows for the pass's wind in `slot`, in processing order, into its
  /// classes as the rows are stored.
  void sweep(Chunk& chunk, int slot) {
    auto at = static_cast<std::size_t>(slot);
    if (!failures_[at].reason.empty()) return;
    auto rows = static_cast<std::size_t>(chunk.rows), columns = static_cast<std::size_t>(columns_);
    std::vector<const ElevationRow*> elevations(rows);
    std::vector<uint8_t*> classes(rows);
    for (int k = chunk.firstK; k <= chunk.lastK; ++k) {
      auto n = static_cast<std::size_t>(k - chunk.firstK),
           row = static_cast<std::size_t>(storedRow(k) - chunk.firstRow);
      elevations[n] = &chunk.elevations[row];
      classes[n] = chunk.classes.data() + (at * rows + row) * columns;
    }
    MapSweep::Refusal refusal;
    int last = sweeps_[at]->classifyRows(chunk.firstK, chunk.lastK, elevations.data(), classes.data(), refusal);
    if (last < chunk.lastK) {
      std::string where = refusal.column < 0 ? ""
                                             : " (pixel " + std::to_string(refusal.column) + ", line " +
                                                   std::to_string(storedRow(last + 1)) + ")";
      failures_[at] = {last + 1, run_.sourcePath + ": " + refusal.problem + where};
    }
    if (target_.output != Output::Planes) return;
    std::size_t bytes = planeBytes(columns_);
    for (int k = chunk.firstK; k <= last; ++k) {
      auto row = static_cast<std::size_t>(storedRow(k) - chunk.firstRow);
      const uint8_t* stored = classes[static_cast<std::size_t>(k - chunk.firstK)] + 1;
      uint8_t* plane = chunk.planes.data() + (row * pass_.winds.size() + at) * bytes;
      packPlane(stored, columns_, plane, [](uint8_t cell) { return cell == ProtectedClass; });
      // Any wind's classes tell the cells without data: 0 for every wind.
      if (slot == 0 && pass_.keepsData) {
        packPlane(stored, columns_, chunk.data.data() + row * bytes, [](uint8_t cell) { return cell != NoDataClass; });
      }
    }
  }

  /// The shares of one row of the chunk, in the rose's last pass: for each cell with data, the
  /// terms' weights where their wind protects it, added in the terms' order, over the total weight.
  void combine(Chunk& chunk, int row) {
    auto columns = static_cast<std::size_t>(columns_);
    std::size_t bytes = planeBytes(columns_);
    std::vector<double> sums(columns, 0.0);
    for (const TermPlane& term : termPlanes_) {
      const uint8_t* plane = chunk.planes.data() + (static_cast<std::size_t>(chunk.rows) * term.firstPlane +
                                                    static_cast<std::size_t>(row) * term.width + term.slot) *
                                                       bytes;
      double weight = term.weight;
      // Adding 0 where the wind does not protect the cell leaves the sum as it is: the sums hold
      // 0 or more, and x + 0 is x for each of them.
      for (std::size_t column = 0; column < columns; ++column) {
        sums[column] += ((plane[column >> 3] >> (column & 7)) & 1) != 0 ? weight : 0.0;
      }
    }
    const uint8_t* data = chunk.data.data() + static_cast<std::size_t>(row) * bytes;
    float* shares = chunk.shares.data() + static_cast<std::size_t>(row) * columns;
    double total = target_.totalWeight;
    for (std::size_t column = 0; column < columns; ++column) {
      // The quotient of two doubles, rounded to a double and then to a float, is the quotient
      // rounded once to a float: a double's 53 bits are at least twice a float's 24 and two more,
      // and for such precisions the second rounding of a quotient never differs from a single one.
      bool hasData = ((data[column >> 3] >> (column & 7)) & 1) != 0;
      shares[column] = hasData ? static_cast<float>(sums[column] / total) : ShareNoData;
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
    auto cells = static_cast<std::size_t>(chunk.rows) * static_cast<std::size_t>(columns_);
    bool written = true;
    if (target_.output == Output::Planes) {
      // The pass's own regions of the work file: no other pass writes there.
      written = target_.planes->write(chunk.planes.data(), chunk.planes.size(), fileRegion(pass_, chunk.firstRow),
                                      problem) &&
                target_.planes->write(chunk.data.data(), chunk.data.size(), dataRegion(chunk.firstRow), problem);
    } else {
      std::lock_guard lock(shared_.output);
      if (target_.output == Output::Shares) {
        written = target_.writer->writeRows(1, chunk.firstRow, chunk.rows, chunk.shares.data(), problem);
      }
      for (std::size_t slot = 0; slot < pass_.winds.size() && written; ++slot) {
        written = target_.writer->writeRows(pass_.winds[slot] + 1, chunk.firstRow, chunk.rows,
                                            chunk.classes.data() + 1 + slot * cells, problem);
      }
    }
    return written ? PassOutcome{} : PassOutcome{TargetNotWritten, problem};
  }

  const WindRun& run_;
  const std::vector<Pass>& passes_;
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
      passes->passes_.push_back({rowsTopDown, std::vector<int>(winds->begin() + taken, winds->begin() + taken + size),
                                 firstPlane, passes->passes_.empty()});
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

/// The threads of the passes of the two row orders, kept for the whole run so that the same
/// threads take the same work in every round: for each order, its sweeping threads (a share of
/// the run's as large as its share of the winds), its reading thread and its handle of the source;
/// and the thread that runs the bottom-up passes beside the top-down ones.
struct WindPasses::Lanes {
  Lanes(const WindRun& run, std::size_t topDownWinds, std::size_t bottomUpWinds)
      : topDownThreads(share(run.threads, topDownWinds, bottomUpWinds)),
        topDown(poolThreads(topDownThreads, std::min<std::size_t>(topDownWinds, PassWinds))),
        topDownReader(run.threads > 1 ? 1 : 0),
        bottomUp(poolThreads(run.threads - topDownThreads, std::min<std::size_t>(bottomUpWinds, PassWinds))),
        bottomUpReader(run.threads > 1 ? 1 : 0),
        beside(run.threads > 1 && topDownWinds > 0 && bottomUpWinds > 0 ? 1 : 0) {}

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

ToolStatus WindPasses::sweep(const std::vector<const Pass*>& passes, const Target& target, Shared& shared,
                             Lanes& lanes) {
  std::vector<PassOutcome> outcomes(passes.size());
  auto run = [&](std::size_t at) {
    bool topDown = passes[at]->rowsTopDown;
    ElevationSource& source = !topDown && lanes.bottomUpSource ? *lanes.bottomUpSource : *run_.source;
    outcomes[at] = Sweeping(*this, *passes[at], target, source, shared, topDown ? lanes.topDown : lanes.bottomUp,
                            topDown ? lanes.topDownReader : lanes.bottomUpReader)
                       .run();
  };
  if (passes.size() == 2 && lanes.bottomUpSource) {
    lanes.beside.start({{1, [&](int) {
      GdalErrors gdal;  // the reasons of this thread's failures of GDAL, kept for the report
      run(1);
    }}});
    run(0);
    lanes.beside.wait();
  } else {
    for (std::size_t at = 0; at < passes.size() && (at == 0 || outcomes[at - 1].status == Written); ++at) run(at);
  }
  for (const PassOutcome& outcome : outcomes) {
    if (outcome.status == Written) continue;
    run_.messages->failure(outcome.problem);
    return outcome.status;
  }
  return Written;
}

ToolStatus WindPasses::sweepEveryPass(const Target& target, Shared& shared) {
  // The passes of the two row orders side by side: the first of each, then the second of each...
  std::vector<const Pass*> topDown, bottomUp;
  std::size_t topDownWinds = 0, bottomUpWinds = 0;
  for (const Pass& pass : passes_) {
    (pass.rowsTopDown ? topDown : bottomUp).push_back(&pass);
    (pass.rowsTopDown ? topDownWinds : bottomUpWinds) += pass.winds.size();
  }
  Lanes lanes(run_, topDownWinds, bottomUpWinds);
  if (run_.threads > 1 && !topDown.empty() && !bottomUp.empty()) {
    ToolStatus opened = Written;
    lanes.bottomUpSource = run_.source->openAgain(opened);
    if (!lanes.bottomUpSource) {
      run_.messages->failure("cannot read " + run_.sourcePath + " again");
      return opened;
    }
  }
  for (std::size_t round = 0; round < std::max(topDown.size(), bottomUp.size()); ++round) {
    std::vector<const Pass*> together;
    for (const std::vector<const Pass*>* order : {&topDown, &bottomUp}) {
      if (round < order->size()) together.push_back((*order)[round]);
    }
    if (ToolStatus status = sweep(together, target, shared, lanes); status != Written) return status;
  }
  return Written;
}

ToolStatus WindPasses::writeBands(ClassRasterWriter& writer) {
  Shared shared;
  shared.rowsOfRun = static_cast<long>(passes_.size()) * run_.source->geometry().rows;
  return sweepEveryPass({Target::Output::Bands, &writer}, shared);
}

ToolStatus WindPasses::writeShares(const std::vector<ShareTerm>& terms, double totalWeight,
                                   ClassRasterWriter& writer) {
  std::string problem;
  std::optional<WorkFile> planes = WorkFile::create(writer.workPath("planes"), problem);
  if (!planes) {
    run_.messages->failure(problem);
    return TargetNotWritten;
  }
  Shared shared;
  shared.rowsOfRun = static_cast<long>(passes_.size() + 1) * run_.source->geometry().rows;
  ToolStatus status = sweepEveryPass({Target::Output::Planes, &writer, &*planes, &terms, totalWeight}, shared);
  if (status != Written) return status;
  // Then a pass of no winds of its own adds the planes up, its rows on every thread.
  const Pass combining;
  Lanes lanes(run_, MostChunkRows, 0);
  return sweep({&combining}, {Target::Output::Shares, &writer, &*planes, &terms, totalWeight}, shared, lanes);
}

}  // namespace leemap::tools
