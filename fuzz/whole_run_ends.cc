// The whole-run fuzz target's end of a run: an exception instead of the end of the process.

#include "fuzz/whole_run_ends.h"

namespace leemap {

void endRun(const RunEnding& ending) { throw fuzzing::RunEndedInProcess{ending}; }

}  // namespace leemap
