// The benchmarks' end of a run: their operands never fail, so an end is a fault.

#include <cstdlib>

#include "numeric/real_num.h"

namespace leemap {

void failArithmetic(Failure) { std::abort(); }

}  // namespace leemap
