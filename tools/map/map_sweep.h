#pragma once
// The exposure model over a raster of any source: the one place where leemap-map meets the
// program's core. It sets up the sweep for one wind from the raster's geometry, exactly as the
// program would for the documentation that leemap-import writes of that raster, and then
// classifies the raster in processing order, one elevation row at a time or, along the rows, a
// block of rows at a time.
//
// The core ends a run on a failure of its arithmetic; here every such end arrives as a value (the
// reason of a refused raster) and never ends the process.
//
// The sweeps take a raster of any width and height, its whole 16-bit elevations as such and any
// other elevations as the nearest RealNums, and cells without data: such a cell is class 0 and no
// obstacle, so that the next cell with data along its line starts the line afresh. An elevation
// beyond the largest RealNum (that is not without data) refuses the raster at its cell.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exposure/model_grid.h"
#include "exposure/wind_frame.h"
#include "map/elevation_source.h"
#include "numeric/real_num.h"

namespace leemap::tools {

/// The horizontal size of a cell in the unit of the elevations, from the texts of the extent that
/// leemap-import writes, read as the program reads them: degrees turned into metres or feet at
/// the mid-latitude, coordinates in another unit than the elevations converted into theirs.
/// Nothing and the reason when the arithmetic fails or a size comes out as 0 or below.
std::optional<CellSize> groundCellSize(const RasterGeometry& geometry, std::string& problem);

class MapSweep {
 public:
  /// The sweep of the wind from `wind` degrees with the inflection angle `angle` over the raster;
  /// nothing and the reason when the model cannot take the raster.
  static std::unique_ptr<MapSweep> start(const RasterGeometry& geometry, RealNum wind, RealNum angle,
                                         std::string& problem);
  ~MapSweep();
  MapSweep(const MapSweep&) = delete;
  MapSweep& operator=(const MapSweep&) = delete;

  /// The processing order: processing row 1 is the top (north) row, processing column 1 the
  /// leftmost (west) column, or the other way round.
  bool rowsTopDown() const { return frame_.rowsTopDown; }
  bool columnsLeftToRight() const { return frame_.columnsLeftToRight; }

  /// Classifies processing row k (1 to rows) from its elevations in processing order, as the
  /// source reads them: the classes in processing order (0 without data, 1 Protected, 2 Exposed),
  /// or nothing and the reason, with the position (from 0) of the cell it concerns, or -1.
  const uint8_t* classifyRow(int32_t k, const ElevationRow& row, std::string& problem, int& position);

  /// The same from `columns` doubles from 0 in processing order, NaN where a cell has no data.
  const uint8_t* classifyRow(int32_t k, const double* elevations, std::string& problem, int& position);

  /// The rows that classifyBlock takes together after the first row: LockStepRows where the sweep
  /// follows blocks of rows together (whole elevations where the float pre-filter may decide),
  /// else 1.
  int32_t rowsInLockStep() const;

  /// Classifies the rowsInLockStep() processing rows from k, not the first, together from their
  /// elevations in processing order: the classes of each row as classifyRow gives them, valid
  /// until the next call. Only where rowsInLockStep() is above 1; such a block is never refused.
  const uint8_t* const* classifyBlock(int32_t k, const ElevationRow* const* rows);

 private:
  MapSweep();

  WindFrame frame_;
  int32_t columns_ = 0;
  bool wholeElevations_ = false;
  struct States;
  std::unique_ptr<States> states_;
  ElevationRow row_;           // a row of doubles as the source reads it; the cells with data
  std::vector<RealNum> real_;  // indexed from 1, as the sweeps take it
  std::vector<uint8_t> classes_;
  std::vector<uint8_t> blockClasses_;  // the rows of a block, each indexed from 1
  std::vector<const uint8_t*> blockRows_;
  std::vector<uint8_t> everyCellWithData_;
};

}  // namespace leemap::tools
