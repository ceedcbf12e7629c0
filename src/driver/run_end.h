#pragma once
// The ends of a run other than the normal one, and the place shown by the runtime error report.
//
// The step of the run in progress is kept in one record: the run sets it as it enters each step,
// and only failRun reads it, to give the report its place. While the rows are classified, the
// record also names the row streams, whose completed blocks failRun has written before the report.

#include <cstdint>
#include <string>

#include "idrisi/refusal.h"
#include "numeric/error_codes.h"
#include "raster/row_streams.h"

namespace leemap {

/// The step of the run in progress: the first half of the place in the runtime error report.
enum class RunStep : uint16_t {
  StartUp = 0x0001,
  AllocateRowBuffers = 0x0002,
  Banner = 0x0003,
  EnvironmentQuestion = 0x0004,
  ReadEnvironment = 0x0005,
  InputQuestion = 0x0006,
  ReadDocumentation = 0x0007,
  CheckRasterSize = 0x0008,
  CheckUnits = 0x0009,
  OutputQuestion = 0x000A,
  ReadWindFrame = 0x000B,
  OpenRowStreams = 0x000C,
  ClassifyRaster = 0x000D,
  CloseRowStreams = 0x000E,
  DocumentOutput = 0x000F,
};

/// Records the step the run enters.
void enterStep(RunStep step);

/// Records the row streams while the rows are classified, nullptr once they are done: a failure
/// then, whether of the streams or of the arithmetic, leaves the output image as storing the rows
/// one at a time would have left it.
void classifyInto(RowStreams* streams);

enum class RunEndKind { CheckStop, RuntimeError, BreakOff };

struct RunEnding {
  RunEndKind kind = RunEndKind::CheckStop;
  int code = 0;  // the error code of a runtime error
  RunStep step = RunStep::StartUp;
  Operation operation = Operation::OpenFile;
};

/// Exit statuses of the ends of a run; a runtime error exits with its code.
inline constexpr int NormalExitStatus = 0;
inline constexpr int CheckStopExitStatus = 0;
inline constexpr int BreakOffExitStatus = 255;

/// "Runtime error NNN at SSSS:OOOO.": the code in decimal, three digits at least, and the step and
/// the operation of the place in upper-case hexadecimal.
std::string runtimeErrorReport(int code, RunStep step, Operation operation);

/// Ends the run. The program ends its process here; a run in process (the fuzz targets) puts
/// another definition in its place.
[[noreturn]] void endRun(const RunEnding& ending);

/// Ends the run with the runtime error report of the failure in the step in progress. Every
/// failure of the run ends it here: the failures that operations give back, and through the
/// arithmetic's hook (failArithmetic) those of the arithmetic. During the classification the
/// streams first write their completed blocks; should that write fail, its failure is the one
/// reported, since one row at a time it would have come first.
[[noreturn]] void failRun(Failure failure);

/// Writes the refusal's lines on the console and ends the run as a check stop.
[[noreturn]] void stopRun(const Refusal& refusal);

/// Ends the run as a break-off by the user.
[[noreturn]] void breakOffRun();

}  // namespace leemap
