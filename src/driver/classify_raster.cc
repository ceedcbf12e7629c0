#include "driver/classify_raster.h"

#include "driver/run_end.h"
#include "exposure/cell_geometry.h"
#include "exposure/sweep.h"

namespace leemap {

CellSize classifyRaster(const RasterDoc& doc, const UnitTexts& units, const CellSize& cellSize, const WindFrame& frame,
                        RowStreams& streams, SweepLines<int16_t>& lines) {
  CellSize ground = groundCellSize(doc, units, cellSize);
  Sweep<int16_t> sweep = startSweep({doc.rows, doc.columns, ground, frame.mappedDirection, frame.tanInflection}, lines);
  classifyInto(&streams);
  for (int32_t k = 1; k <= doc.rows; ++k) {
    if (auto failure = readElevationRow(streams, k)) failRun(*failure);
    classifySweepRow(sweep, k, streams.elevation, streams.classRow);
    if (auto failure = writeClassRow(streams, k)) failRun(*failure);
  }
  classifyInto(nullptr);
  return ground;
}

}  // namespace leemap
