// The tests' own end of a run: an exception instead of the end of the process.

#include "support/run_ended.h"

namespace leemap {

void endRun(const RunEnding& ending) { throw testing::RunEnded(ending); }

}  // namespace leemap
