#pragma once
// In the tests the arithmetic's end of a run does not end the process: it arrives as this
// exception, with the failure that ended it, so that a test can see which step failed and how.

#include <stdexcept>

#include "numeric/error_codes.h"

namespace leemap::testing {

struct RunEnded : std::runtime_error {
  explicit RunEnded(Failure f);
  Failure failure;
};

}  // namespace leemap::testing
