// The tests' end of a run for a failed arithmetic operation: an exception instead of the end of
// the process.

#include <cstdio>

#include "numeric/real_num.h"
#include "support/run_ended.h"

namespace leemap {
namespace testing {
namespace {

std::string textOf(Failure failure) {
  char text[64];
  std::snprintf(text, sizeof text, "runtime error %03d in operation %04X", failure.code,
                static_cast<unsigned>(failure.operation));
  return text;
}

}  // namespace

RunEnded::RunEnded(Failure f) : std::runtime_error(textOf(f)), failure(f) {}

}  // namespace testing

void failArithmetic(Failure failure) { throw testing::RunEnded(failure); }

}  // namespace leemap
