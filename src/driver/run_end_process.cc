// The program's own ends of a run: each ends the process with its exit status.

#include <unistd.h>

#include <cstdlib>

#include "driver/console.h"
#include "driver/run_end.h"

namespace leemap {

void endRun(const RunEnding& ending) {
  switch (ending.kind) {
    case RunEndKind::CheckStop:
      std::_Exit(CheckStopExitStatus);
    case RunEndKind::BreakOff:
      std::_Exit(BreakOffExitStatus);
    case RunEndKind::RuntimeError: {
      // The report goes apart from the console, after what the console has shown so far.
      std::string report = runtimeErrorReport(ending.code, ending.step, ending.operation) + "\n";
      discardConsoleOutput();
      ssize_t ignored = ::write(STDERR_FILENO, report.data(), report.size());
      (void)ignored;  // nothing is left to tell a failure to
      std::_Exit(ending.code);
    }
  }
  std::_Exit(ending.code);
}

}  // namespace leemap
