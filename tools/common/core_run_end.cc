// The tools' end of a run of the core: an exception that guardedCoreCall catches, never the end
// of the process. Linked into each tool that calls the core, as the program links its own.

#include "common/core_guard.h"

namespace leemap {

void failArithmetic(Failure failure) { throw tools::CoreRunEnd{failure}; }

}  // namespace leemap
