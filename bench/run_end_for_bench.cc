// The micro benchmarks' end of a run: their operands never fail, so an end is a fault.

#include <cstdlib>

#include "driver/run_end.h"

namespace leemap {

void endRun(const RunEnding&) { std::abort(); }

}  // namespace leemap
