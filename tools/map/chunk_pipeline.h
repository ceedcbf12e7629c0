#pragma once
// A pass over a raster's rows in chunks, three of them held at a time in buffers taken in turn:
// while the pool works on chunk i, the reading thread reads chunk i + 1 and the calling thread
// writes chunk i - 1.
//
//   buffer      0         1         2         0 ...
//   read        [1]       [2]       [3]       [4]
//   work                  [1]       [2]       [3]       [4]
//   write                           [1]       [2]       [3]       [4]
//
// What the pass reads, does and writes are its steps (ChunkSteps): the sweeps of its winds over
// the elevations and their sink, or the adding up of what the sweeps kept. Whatever the threads,
// the failure reported is the first in the order of one thread doing the steps in turn: the chunk
// before written, this one worked on, the next one read.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/tool_status.h"
#include "map/worker_pool.h"

namespace leemap::tools {

/// The three buffers of a pass, one being read, one worked on and one written.
inline constexpr int ChunkBuffers = 3;

/// The bytes of a pass's buffers over a chunk; a chunk has at most MostChunkRows rows.
inline constexpr std::size_t ChunkBytes = std::size_t{16} << 20;
inline constexpr int MostChunkRows = 64;

/// The rows of a chunk: processing rows firstK to lastK, which are `rows` stored rows from
/// firstRow on.
struct ChunkRows {
  int firstK = 0;
  int lastK = 0;
  int firstRow = 0;
  int rows = 0;
};

/// How a pass cuts the raster's rows into chunks, and where its processing rows are stored.
struct ChunkPlan {
  int rows = 0;  // of the raster
  int chunkRows = 1;
  bool rowsTopDown = true;     // processing row 1 is the north row
  bool southRowFirst = false;  // the source stores its south row first

  /// As many rows a chunk as `rowBytes` a row allow in ChunkBytes, between 1 and MostChunkRows.
  static int rowsFor(std::size_t rowBytes);

  int chunks() const { return (rows + chunkRows - 1) / chunkRows; }
  ChunkRows chunk(int index) const;
  /// The stored row (from 0) of processing row k.
  int storedRow(int k) const;
};

/// What a step gives back: written, or a failure's status and reason.
struct StepOutcome {
  ToolStatus status = Written;
  std::string problem;
};

/// What a pass does with each chunk, in the buffer it is given (0 to ChunkBuffers - 1).
class ChunkSteps {
 public:
  virtual ~ChunkSteps() = default;
  /// Reads the chunk into the buffer, on the reading thread.
  virtual StepOutcome read(int buffer, const ChunkRows& chunk) = 0;
  /// The stages of the work on the buffer's chunk, whose tasks run on the pool.
  virtual std::vector<WorkerPool::Stage> work(int buffer, const ChunkRows& chunk) = 0;
  /// The failure of the work done so far, once its tasks are done.
  virtual StepOutcome worked() { return {}; }
  /// Writes the buffer's chunk, on the calling thread.
  virtual StepOutcome write(int buffer, const ChunkRows& chunk) = 0;
};

/// Runs the steps over every chunk of the plan, working on `pool` and reading on `reader`; gives
/// the first failure. Stops before a chunk once `stopped` is set (another pass failed, and says
/// why), and sets it when a step fails. `chunkDone` is told the rows of each chunk worked on.
StepOutcome runChunks(ChunkSteps& steps, const ChunkPlan& plan, WorkerPool& pool, WorkerPool& reader,
                      std::atomic<bool>& stopped, const std::function<void(int rows)>& chunkDone);

}  // namespace leemap::tools
