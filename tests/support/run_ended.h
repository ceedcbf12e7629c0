#pragma once
// In the tests a run's end does not end the process: it arrives as this exception, so that a
// test can see which end an operation reached.

#include <stdexcept>

#include "driver/run_end.h"

namespace leemap::testing {

struct RunEnded : std::runtime_error {
  explicit RunEnded(const RunEnding& e)
      : std::runtime_error(runtimeErrorReport(e.code, e.step, e.operation)), ending(e) {}
  RunEnding ending;
};

}  // namespace leemap::testing
