#pragma once
// The run: the banner, the questions, the operations in their fixed order, and its normal end.

#include <string>

#include "exposure/model_grid.h"
#include "exposure/sweep_lines.h"
#include "exposure/wind_frame.h"
#include "idrisi/environment.h"
#include "idrisi/raster_checks.h"
#include "idrisi/raster_doc.h"
#include "raster/row_streams.h"

namespace leemap {

inline constexpr std::string_view ProgramName = "LEEMAP";
inline constexpr std::string_view RevisionDate = "15-Apr-1999";

/// Everything the run keeps from its start to its end.
struct RunState {
  std::string envFolder;  // the answer, with a trailing "\"
  std::string inputName;
  std::string outputName;
  std::string inputImagePath;
  std::string outputImagePath;
  GisEnvironment environment;
  RasterDoc doc;
  ModelGrid grid;           // as the documentation describes it
  CellSize groundCellSize;  // in the units of the elevations, as the sweep used it
  UnitTexts units;
  WindFrame frame;
  RowStreams streams;
  // Room for the largest raster the program takes, obtained with the run's other records.
  SweepLines<int16_t> lines{MaxCells};
};

/// The environment folder from the answer to its question: a "\" appended unless it ends in one.
std::string environmentFolder(std::string_view answer);

/// Runs the program once, from the banner to "Done"; the other ends of the run leave from within.
/// Gives the exit status of the normal end.
int runLeemap(RunState& run);

/// Makes the break-off keys and the closing of the console end the run with status 255, and lets
/// a full disk or a file-size limit reach the program as a failed write.
void installBreakOffHandlers();

}  // namespace leemap
