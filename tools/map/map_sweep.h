#pragma once
// The exposure model over a raster of any source: the one place where leemap-map meets the
// program's core. It sets up the sweep for one wind from the raster's geometry, exactly as the
// program would for the documentation that leemap-import writes of that raster, and then
// classifies the raster's rows in processing order through the core's loop over rows and blocks
// of rows, reading and writing them as the source stores them.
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
#include "exposure/shelter_measures.h"
#include "exposure/wind_frame.h"
#include "map/elevation_source.h"
#include "numeric/real_num.h"

namespace leemap::tools {

class MapSweep {
 public:
  /// The sweep of the wind from `wind` degrees with the inflection angle `angle` over the raster;
  /// nothing and the reason when the model cannot take the raster.
  static std::unique_ptr<MapSweep> start(const RasterGeometry& geometry, RealNum wind, RealNum angle,
                                         std::string& problem);

  /// What a sweep of the wind over the raster will hold, worked out before it starts: its line
  /// arrays, its table of drops and its rows at their largest, and the order of its rows.
  struct Holding {
    std::size_t bytes = 0;
    bool rowsTopDown = true;
  };
  /// Nothing and the reason when the model cannot take the raster's cells or the wind.
  static std::optional<Holding> holding(const RasterGeometry& geometry, RealNum wind, RealNum angle,
                                        std::string& problem);
  ~MapSweep();
  MapSweep(const MapSweep&) = delete;
  MapSweep& operator=(const MapSweep&) = delete;

  /// The processing order: processing row 1 is the top (north) row, processing column 1 the
  /// leftmost (west) column, or the other way round.
  bool rowsTopDown() const { return frame_.rowsTopDown; }
  bool columnsLeftToRight() const { return frame_.columnsLeftToRight; }

  /// Has the sweep take the rows and give their classes as the source stores them, west column
  /// first or, where `eastColumnFirst`, east column first: turned end for end where processing
  /// column 1 is a stored row's last cell.
  void takeRowsAsStored(bool eastColumnFirst);

  /// Has the sweep also measure how sheltered each cell is, once it takes its rows as it will, in
  /// calls of `rowsAtOnce` rows (or fewer), whose parts divide those rows' lines.
  void measureAlongItsLines(const MeasureChoice& choice, int rowsAtOnce);

  /// Why a row could not be classified: the reason, and the column (from 0, as the row is stored)
  /// of the cell it concerns, or -1.
  struct Refusal {
    std::string problem;
    int column = -1;
  };

  /// Classifies processing rows firstK to lastK, the sweep's next ones, from rows[k - firstK], their
  /// elevations as the source reads them, into classes[k - firstK], each the place of a row's
  /// classes indexed from 1 as the row is stored (0 without data, 1 Protected, 2 Exposed): in
  /// blocks of rows together where the sweep takes them. Gives the last row classified: lastK, or
  /// the row before the one that the model refuses, with the refusal.
  int classifyRows(int firstK, int lastK, const ElevationRow* const* rows, uint8_t* const* classes,
                   Refusal& refusal);

  /// Where the sweep measures: the measures of processing rows firstK to lastK, just classified
  /// (the same rows and classes), on the lines of `lines`, into measures[k - firstK], indexed as
  /// the classes; parts of the lines that do not overlap side by side, each on a thread of its
  /// own. False and the reason when the model's arithmetic fails.
  bool measureRows(int firstK, int lastK, const ElevationRow* const* rows, uint8_t* const* classes,
                   const MeasureRow* measures, const LineRange& lines, std::string& problem);

  /// The states of the lines, the slots of the parts that measureRows takes: one for each line
  /// that crosses a processing row, or for each line of the rows of a call where few lines do.
  int32_t measuredSlots() const;

  /// Takes the values of a row read from a raster that is no raster of whole 16-bit elevations
  /// into `taken` as the sweeps take them, once for every wind: the nearest RealNum of each value
  /// (the cells and their marks of data, a NaN a cell without data) and the cells beyond the
  /// largest magnitude.
  static void takeRealElevations(const ElevationRow& read, ElevationRow& taken);

 private:
  MapSweep();
  /// The RealNums of a row that is no row of whole 16-bit elevations, as takeRealElevations took
  /// them, and its cells with data (null where every cell holds data). Null and the refusal where a
  /// value with data is beyond the largest magnitude: the first in processing order.
  const RealNum* realElevations(const ElevationRow& row, const uint8_t*& withData, Refusal& refusal) const;

  WindFrame frame_;
  int32_t columns_ = 0;
  bool turnedRows_ = false;
  struct States;
  std::unique_ptr<States> states_;
  SweepSetting setting_;
};

}  // namespace leemap::tools
