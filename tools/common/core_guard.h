#pragma once
// The program's core ends its run where its arithmetic fails (its one end that is no value).
// In the tools that end arrives as an exception instead, caught at the edge of each call into the core and turned into a value:
// the reason for a message, never the end of the process. A tool that calls the core links
// common/core_run_end.cc, which ends the core's runs so.

#include <string>
#include <utility>

#include "numeric/error_codes.h"

namespace leemap::tools {

/// How the core ends a run inside a tool.
struct CoreRunEnd {
  Failure failure;
};

/// "arithmetic overflows in a multiplication (runtime error 205)".
std::string coreFailureText(const Failure& failure);

/// Runs a call into the core; false and the reason when the core ends the run inside it.
template <typename Call>
bool guardedCoreCall(Call&& call, std::string& problem) {
  try {
    std::forward<Call>(call)();
    return true;
  } catch (const CoreRunEnd& end) {
    problem = coreFailureText(end.failure);
    return false;
  }
}

/// Runs a call into the model whose arithmetic the raster's cells set; false and the reason ("the
/// model's arithmetic overflows ..., as cells of this size make it") when the core ends the run.
template <typename Call>
bool guardedModelCall(Call&& call, std::string& problem) {
  if (guardedCoreCall(std::forward<Call>(call), problem)) return true;
  problem = "the model's " + problem + ", as cells of this size make it";
  return false;
}

}  // namespace leemap::tools
