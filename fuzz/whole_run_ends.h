#pragma once
// A whole run in process ends as this exception, thrown where the program would end its process.

#include "driver/run_end.h"

namespace leemap::fuzzing {

struct RunEndedInProcess {
  RunEnding ending;
};

}  // namespace leemap::fuzzing
