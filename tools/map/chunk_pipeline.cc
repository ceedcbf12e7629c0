/*
 * Drives a pass through its chunks so that reading, work and writing overlap. The first chunk is
 * read before the loop; each round then waits for its three steps before looking at their
 * outcomes, and a failure ends the loop.
 */
#include "map/chunk_pipeline.h"

#include <algorithm>

namespace leemap::tools {

int ChunkPlan::rowsFor(std::size_t rowBytes) {
  return static_cast<int>(std::clamp<std::size_t>(ChunkBytes / rowBytes, 1, MostChunkRows));
}

ChunkRows ChunkPlan::chunk(int index) const {
  ChunkRows chunk;
  chunk.firstK = index * chunkRows + 1;
  chunk.lastK = std::min(rows, chunk.firstK + chunkRows - 1);
  chunk.rows = chunk.lastK - chunk.firstK + 1;
  // Stored rows may run against processing rows, so the lower end comes first: 100 rows from the
  // south in chunks of 64 put chunk 1 at stored rows 0 to 35.
  chunk.firstRow = std::min(storedRow(chunk.firstK), storedRow(chunk.lastK));
  return chunk;
}

int ChunkPlan::storedRow(int k) const {
  int fromNorth = rowsTopDown ? k - 1 : rows - k;
  return southRowFirst ? rows - 1 - fromNorth : fromNorth;
}

StepOutcome runChunks(ChunkSteps& steps, const ChunkPlan& plan, WorkerPool& pool, WorkerPool& reader,
                      std::atomic<bool>& stopped, const std::function<void(int rows)>& chunkDone) {
  auto buffer = [](int index) { return index % ChunkBuffers; };
  const int count = plan.chunks();
  StepOutcome outcome = steps.read(buffer(0), plan.chunk(0));
  for (int i = 0; i < count && outcome.status == Written; ++i) {
    if (stopped) return {};
    const ChunkRows chunk = plan.chunk(i);
    StepOutcome readNext;
    if (i + 1 < count) {
      reader.start({{1, [&](int) { readNext = steps.read(buffer(i + 1), plan.chunk(i + 1)); }}});
    }
    pool.start(steps.work(buffer(i), chunk));
    StepOutcome written = i > 0 ? steps.write(buffer(i - 1), plan.chunk(i - 1)) : StepOutcome{};
    pool.wait();
    // The reading task fills readNext, a local of this round, so it must end before the outcomes
    // are compared.
    reader.wait();
    for (const StepOutcome& step : {written, steps.worked(), readNext}) {
      if (step.status != Written) {
        outcome = step;
        break;
      }
    }
    // The last chunk has no later round to write it.
    if (outcome.status == Written && i + 1 == count) outcome = steps.write(buffer(i), chunk);
    chunkDone(chunk.rows);
  }
  if (outcome.status != Written) stopped = true;
  return outcome;
}

}  // namespace leemap::tools
