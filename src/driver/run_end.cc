/*
 * Ends a run early by building a RunEnding and handing it to endRun, which does not return. Two
 * records kept here say where the run stands: the step last entered, and the row streams while
 * they are being classified.
 */
#include "driver/run_end.h"

#include <cstdio>
#include <utility>

#include "driver/console.h"

namespace leemap {
namespace {
RunStep stepInProgress = RunStep::StartUp;
RowStreams* streamsInClassification = nullptr;
}  // namespace

void enterStep(RunStep step) { stepInProgress = step; }

void classifyInto(RowStreams* streams) { streamsInClassification = streams; }

std::string runtimeErrorReport(int code, RunStep step, Operation operation) {
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.", code, static_cast<unsigned>(step),
                static_cast<unsigned>(operation));
  return report;
}

void failRun(Failure failure) {
  // The exchange clears the record before the blocks are written, so a failRun entered again from
  // that write would not start it a second time.
  if (RowStreams* streams = std::exchange(streamsInClassification, nullptr)) {
    if (auto written = writeCompletedBlocks(*streams)) failure = *written;
  }
  endRun(RunEnding{RunEndKind::RuntimeError, failure.code, stepInProgress, failure.operation});
}

// The program's end of the run for a failed arithmetic operation.
void failArithmetic(Failure failure) { failRun(failure); }

void stopRun(const Refusal& refusal) {
  for (const std::string& line : refusal) writeConsoleLine(line);
  endRun(RunEnding{RunEndKind::CheckStop});
}

void breakOffRun() { endRun(RunEnding{RunEndKind::BreakOff}); }

}  // namespace leemap
