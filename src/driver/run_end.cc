#include "driver/run_end.h"

#include <cstdio>

#include "driver/console.h"

namespace leemap {
namespace {
RunStep stepInProgress = RunStep::StartUp;
}

void enterStep(RunStep step) { stepInProgress = step; }
RunStep currentStep() { return stepInProgress; }

std::string runtimeErrorReport(int code, RunStep step, Operation operation) {
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.", code, static_cast<unsigned>(step),
                static_cast<unsigned>(operation));
  return report;
}

void failRun(int code, Operation operation) {
  endRun(RunEnding{RunEndKind::RuntimeError, code, currentStep(), operation});
}

void stopRun(const Refusal& refusal) {
  for (const std::string& line : refusal) writeConsoleLine(line);
  endRun(RunEnding{RunEndKind::CheckStop});
}

void breakOffRun() { endRun(RunEnding{RunEndKind::BreakOff}); }

}  // namespace leemap
