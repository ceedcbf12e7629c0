/*
 * Carries one run through its dialogue and its work: folder, raster names and wind are asked for,
 * the documentation is checked, the rows are classified and the result is documented. Each stage
 * fills members of `RunState` that later stages read, so the order is fixed: the environment
 * supplies the parts of the paths, the documentation the grid, and the wind frame the row order
 * for the streams. `enterStep` precedes each stage's work because a failure report takes its place
 * from the last step entered. Only the normal end returns to the caller; refusals, failures and
 * break-offs leave through functions that do not return.
 */
#include "driver/run.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>

#include "driver/classify_raster.h"
#include "driver/console.h"
#include "driver/documented_grid.h"
#include "driver/run_end.h"
#include "driver/wind_questions.h"
#include "exposure/cell_geometry.h"
#include "files/host_files.h"
#include "idrisi/doc_reader.h"
#include "idrisi/doc_writer.h"
#include "numeric/number_forms.h"

namespace leemap {
namespace {

/// The environment question keeps the first 64 characters of its answer.
constexpr int EnvFolderLength = 64;

void writeBanner() {
  writeConsoleLine("");
  writeConsoleLine(std::string(ProgramName) + " program / rev " + std::string(RevisionDate));
  writeConsoleLine("Calculates topographic exposure to wind");
  writeConsoleLine("Classifies every cell of an elevation raster as protected or exposed");
  writeConsoleLine("Reads and writes rasters of the Idrisi geographic information system");
  writeConsoleLine("");
  writeConsoleLine("Top of map assumed to be North (0 degrees)");
  writeConsoleLine("Max. number of rows or columns      = " + longIntText(MaxCells, 6));
  writeConsoleLine("");
  writeConsoleLine("North   0     East   90     South   180     West   270");
  writeConsoleLine("NNE    22.5   ESE   112.5   SSW     202.5   WNW    292.5");
  writeConsoleLine("NE     45     SE    135     SW      225     NW     315");
  writeConsoleLine("ENE    67.5   SSE   157.5   WSW     247.5   NNW    337.5");
  writeConsoleLine("");
}

// `failRun` does not return, so the code after a call may rely on the operation having succeeded.
void endIfFailed(const std::optional<Failure>& failure) {
  if (failure) failRun(*failure);
}

// An empty refusal means that the check passed. A refusal ends the run with status 0, unlike a
// failure, which exits with its error code.
void stopIfRefused(const Refusal& refusal) {
  if (!refusal.empty()) stopRun(refusal);
}

/// A run whose output would be created over one of its input files would destroy the elevations,
/// their documentation or the environment file; links to them count as the files themselves.
void guardInputFiles(const RunState& run) {
  const GisEnvironment& env = run.environment;
  std::string inputDocPath = rasterPath(env.drive, env.folder, run.inputName, env.docExt);
  std::string outputDocPath = rasterPath(env.drive, env.folder, run.outputName, env.docExt);
  std::string envPath = run.envFolder + std::string(EnvFileName);
  // Both files of the output raster are held against all three inputs, six pairs in all.
  for (const std::string& output : {run.outputImagePath, outputDocPath}) {
    for (const std::string& input : {run.inputImagePath, inputDocPath, envPath}) {
      if (sameExistingFile(output, input)) stopRun({"Error : The output file would overwrite the input file"});
    }
  }
}

// `_Exit` may be called from a signal handler; it runs no destructors and flushes no buffers, so
// the interrupted code's state is not touched.
void endRunOnSignal(int) { std::_Exit(BreakOffExitStatus); }

}  // namespace

std::string environmentFolder(std::string_view answer) {
  std::string folder(answer);
  // The empty test comes first because `back()` needs a character. `C:\GIS` becomes `C:\GIS\`,
  // `C:\GIS\` stays as it is, and an empty answer becomes `\`.
  if (folder.empty() || folder.back() != '\\') folder.push_back('\\');
  return folder;
}

void installBreakOffHandlers() {
  struct sigaction breakOff {};
  breakOff.sa_handler = endRunOnSignal;
  sigemptyset(&breakOff.sa_mask);
  for (int signal : {SIGINT, SIGHUP, SIGTERM}) sigaction(signal, &breakOff, nullptr);
  // A closed console shows as a failed write; a file-size limit as a write that stores too little.
  std::signal(SIGPIPE, SIG_IGN);
  // Either signal would by default kill the process. Ignored, they leave the write to fail with
  // EPIPE or EFBIG, which the console turns into a break-off or a runtime error report.
  std::signal(SIGXFSZ, SIG_IGN);
}

int runLeemap(RunState& run) {
  enterStep(RunStep::AllocateRowBuffers);
  // Buffers are obtained before the banner, so a failure here ends the run before any question is
  // asked.
  endIfFailed(allocateRowBuffers(run.streams));

  enterStep(RunStep::Banner);
  writeBanner();

  enterStep(RunStep::EnvironmentQuestion);
  writeConsolePrompt("Path for Idrisi environment file    ? ");
  run.envFolder = environmentFolder(readTextAnswer(EnvFolderLength));

  enterStep(RunStep::ReadEnvironment);
  endIfFailed(readEnvironment(run.envFolder, run.environment));
  const GisEnvironment& env = run.environment;

  enterStep(RunStep::InputQuestion);
  writeConsolePrompt("Name of input elevation file (.img) ? ");
  run.inputName = readTextAnswer(RasterNameLength);
  run.inputImagePath = rasterPath(env.drive, env.folder, run.inputName, env.imageExt);

  enterStep(RunStep::ReadDocumentation);
  DocReading reading = readDocumentation(env, run.inputName, run.doc);
  // The failure is tested before the refusal, so a reading that gave both would end with the
  // runtime error report.
  endIfFailed(reading.failure);
  stopIfRefused(reading.refusal);
  enterStep(RunStep::CheckRasterSize);
  stopIfRefused(checkRasterSize(run.doc));
  enterStep(RunStep::CheckUnits);
  stopIfRefused(checkUnits(run.doc, run.units));
  run.grid = documentedGrid(run.doc, run.units);
  if (hasNegativeCellSize(run.grid)) stopRun({"Error : Negative cell sizes are not supported by this module"});

  enterStep(RunStep::OutputQuestion);
  writeConsolePrompt("Name of output exposure file (.img) ? ");
  run.outputName = readTextAnswer(RasterNameLength);
  run.outputImagePath = rasterPath(env.drive, env.folder, run.outputName, env.imageExt);
  // Must stay ahead of `openRowStreams`, which is given the output paths.
  guardInputFiles(run);

  enterStep(RunStep::ReadWindFrame);
  run.frame = readWindFrame();

  enterStep(RunStep::OpenRowStreams);
  endIfFailed(openRowStreams(run.streams, run.inputImagePath, run.outputImagePath,
                             rasterPath(env.drive, env.folder, run.outputName, env.docExt), run.doc.rows,
                             run.doc.columns, run.frame.rowsTopDown, run.frame.columnsLeftToRight));
  enterStep(RunStep::ClassifyRaster);
  run.groundCellSize = classifyRaster(run.grid, run.frame, run.streams, run.lines);
  enterStep(RunStep::CloseRowStreams);
  endIfFailed(closeRowStreams(run.streams));

  enterStep(RunStep::DocumentOutput);
  // Reached only once the streams have closed without a failure, so a run that fails earlier does
  // not get this far.
  endIfFailed(documentOutput(run.frame.windDirection, run.frame.inflectionAngle, env, run.outputName, run.doc));
  writeConsoleLine("Done");
  return NormalExitStatus;
}

}  // namespace leemap
