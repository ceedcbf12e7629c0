#pragma once
// The model's sweeps over arrays in memory, as the Python package runs them: every wind of a
// whole raster on threads of its own, the sheltered share of a wind rose, and one tile of a
// raster from the lines that the tiles upwind hand on. The rows come from the arrays as they lie
// (core: exposure/array_rows.h) and go through the core's loop over rows and blocks of rows;
// nothing here touches Python, so that it runs without the GIL.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "exposure/array_rows.h"
#include "exposure/model_grid.h"

namespace leemap::python {

/// An argument that the model cannot take; the module raises it as a ValueError.
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Why a sweep gave no result: an elevation beyond the model's numbers, or its arithmetic.
struct SweepFailure {
  enum class Kind { None, Value } kind = Kind::None;
  std::string reason;
};

/// How the array lies and what the sweeps take of its grid.
struct ArraySetting {
  double cellWidth = 0;   // on the ground, in the unit of the elevations: a RealNum
  double cellHeight = 0;
  std::string angle;      // the inflection angle as a text of the real form
  bool southRowFirst = false;   // the array's row 0 is the south row, else the north row
  bool eastColumnFirst = false;  // its column 0 is the east column, else the west column
};

/// The classes of every wind (texts of the real form), plane after plane into `classes` (winds x
/// rows x columns bytes, as the array lies), the winds on up to `threads` threads (0: one a core).
/// False with the failure of the first wind that fails.
bool classifyArray(const ElevationArray& array, const ArraySetting& setting, const std::vector<std::string>& winds,
                   int threads, uint8_t* classes, SweepFailure& failure);

/// A wind rose as the shares add it: the directions swept, each once, in the order of their first
/// lines of a weight above 0, and each line of a weight above 0 with its direction's index.
struct RoseTerms {
  std::vector<std::string> winds;
  std::vector<std::pair<int, double>> terms;
  double totalWeight = 0;
};

/// The terms of a rose of (direction, weight) lines; an ArgumentError for a direction out of range,
/// a weight below 0 or not finite, a rose of no lines or of no weight above 0.
RoseTerms roseTermsOf(const std::vector<std::pair<std::string, double>>& rose);

/// The sheltered share of the rose in each cell into `shares` (rows x columns floats, as the
/// array lies): the weights of the lines whose wind protects it, added in the lines' order, over
/// the total weight, -1 where the elevations have no data.
bool shareArray(const ElevationArray& array, const ArraySetting& setting, const RoseTerms& rose, int threads,
                float* shares, SweepFailure& failure);

/// The same shares of cells `first` to `first` + `count` - 1 from the classes of the rose's winds,
/// one plane of `planeCells` bytes a wind.
void addShares(const RoseTerms& rose, const uint8_t* classes, int64_t planeCells, int64_t first, int64_t count,
               float* shares);

/// Where a tile lies in its raster: the raster's rows and columns and the tile's first row and
/// column, from 0, as the arrays lie.
struct TilePlace {
  int64_t rasterRows = 0;
  int64_t rasterColumns = 0;
  int64_t firstRow = 0;
  int64_t firstColumn = 0;
};

/// A shelter measure of the cells (see exposure/shelter_measures.h): float32 planes of it, NaN
/// where a cell has no data or, for the angle, no cell upwind in reach.
enum class ShelterMeasure : uint8_t { Depth, Distance, Angle };

/// The measures a run gives, in the order asked, and how far upwind the angle looks.
struct MeasureRequest {
  std::vector<ShelterMeasure> measures;
  std::optional<double> reach;  // in the unit of the cell sizes; none: every cell upwind
};

/// A reach in metres in the unit of the elevations (a name as leemap-map reads a band's unit), as
/// leemap-map turns its --reach; an ArgumentError for a reach not above 0 or an unknown unit.
double reachInUnit(double metres, const std::string& elevationUnit);

/// The measures of every wind into `values`, measure after measure and for each its winds' planes
/// in order (measures x winds x rows x columns floats, as the array lies), the winds on up to
/// `threads` threads. The array is the raster, or a window of it at `place` for the angle within
/// a reach: the window's angles along the raster's lines, the raster's wherever every cell
/// upwind within the reach lies in the window (see measureHalo). False with the failure of the
/// first wind that fails.
bool measureArray(const ElevationArray& array, const ArraySetting& setting, const std::vector<std::string>& winds,
                  const MeasureRequest& request, const TilePlace& place, int threads, float* values,
                  SweepFailure& failure);

/// Whether the shelter angles within a reach of whole 16-bit elevations over a window of `rows` x
/// `columns` at `place` are the raster's: where neither the raster's lines of the wind nor the
/// window's are straight (the same steps across at every step), the search in both is the exact
/// largest quotient. On straight lines it takes the vertex of hulls that start where the line
/// starts, and where cells tie exactly a window may give another's quotient, a unit in the last
/// place apart. Of other elevations the search is the exact largest quotient on any lines.
bool windowTakesAngles(const ArraySetting& setting, const std::string& wind, const TilePlace& place, int64_t rows,
                       int64_t columns);

/// The rows and columns around a tile that hold every cell within `reach` (in the unit of the
/// cell sizes) of a cell in it: a cell j within reach of i lies at most reach / height rows and
/// reach / width columns away, since its distance is at least each of them; one more of each for
/// the roundings.
std::pair<int64_t, int64_t> measureHalo(const ArraySetting& setting, double reach);

/// A term of the means of measures: a wind (an index of the run's winds) and its weight.
struct MeanTerm {
  int wind = 0;
  double weight = 1;
};

/// For each measure its mean over the terms into `means` (measures x rows x columns floats): the
/// sum of weight x value over the terms in their order in double, over the weights of the terms
/// whose value the cell has, rounded once; or with `positiveSum` the sum of the values above 0, a
/// term without a value adding 0 (topex). NaN where the elevations have no data, and for a mean
/// where no term has a value: the bands of leemap-map's rose means and of topex.
bool measureMeansArray(const ElevationArray& array, const ArraySetting& setting,
                       const std::vector<std::string>& winds, const std::vector<MeanTerm>& terms, bool positiveSum,
                       const MeasureRequest& request, const TilePlace& place, int threads, float* means,
                       SweepFailure& failure);

/// The obstacle of a line where it crosses a tile's edge, in the raster's processing rows and
/// columns: as the core hands it on, its elevation as a double (which holds either kind exactly).
struct EdgeLine {
  int32_t index = 0;
  int32_t offset = 0;
  double elevation = 0;
};

/// The processing order of a wind and the lines that a tile of `rows` x `columns` takes: `aboveCount`
/// from the tile above it in processing order (0 at the raster's first processing row),
/// `beforeCount` from the tile before it (0 at the first processing column).
struct TileEdges {
  bool rowsTopDown = true;
  bool columnsLeftToRight = true;
  int32_t aboveCount = 0;
  int32_t beforeCount = 0;
};
TileEdges tileEdgesOf(const ArraySetting& setting, const std::string& wind, const TilePlace& place, int64_t rows,
                      int64_t columns);

/// What a tile hands on: the lines below it and after it, from [1].
struct TileLines {
  std::vector<EdgeLine> below;
  std::vector<EdgeLine> after;
};

/// The classes of a tile (the array) of the raster for one wind into `classes` (as the tile
/// lies), from the lines handed on by the tiles upwind (`above` and `before`, from [1], as many
/// as tileEdgesOf says), and the lines it hands on.
TileLines classifyArrayTile(const ElevationArray& array, const ArraySetting& setting, const std::string& wind,
                            const TilePlace& place, const std::vector<EdgeLine>& above,
                            const std::vector<EdgeLine>& before, uint8_t* classes, SweepFailure& failure);

/// The rose's means (of `terms`) of the measures in `values` (kept x winds x cells, as
/// measureArray lays them out) into `means` (kept x cells), as measureMeansArray adds them, the
/// cells with data those where measure `withData` (depth or distance) of the first wind has a
/// value: the means of a tile from its measures.
void meansOfMeasures(const float* values, int64_t windCount, int64_t kept, int64_t cells,
                     const std::vector<MeanTerm>& terms, int64_t withData, int threads, float* means);

/// A line's state as depth and distance hand it on between tiles: the line by its identity in the
/// raster (see exposure/measure_lines.h), the place along it of its last cell measured, and its
/// obstacle there: the place along the line of the last Exposed cell since the line started or
/// since a cell without data (0 for none), the line offset at that place in the raster's
/// numbering, and its elevation as a double (which holds either kind exactly).
struct LineMeasureState {
  int64_t line = 0;
  int32_t last = 0;
  int32_t obstacle = 0;
  int32_t offset = 0;
  double elevation = 0;
};

/// What a tile of depth and distance hands on: the lines of its classes, and the states of the
/// lines that cross it, the tile below it, the tile after it or the tile after that one, in
/// processing order (the tiles that a line leaving it, or passing its corner, may next enter),
/// for both the tile below and the tile after.
struct TileMeasureLines {
  TileLines lines;
  std::vector<LineMeasureState> states;
};

/// The classes and the depth and distance (of `request`, planes measure after measure into
/// `values`, as the tile lies) of a tile of the raster for one wind, from the lines and states
/// handed on by the tiles upwind: exactly those of a run over the whole raster. `beyond` gives
/// the rows of the tile below and the columns of the tile after, in processing order (0 at the
/// raster's edge).
TileMeasureLines measureArrayTile(const ElevationArray& array, const ArraySetting& setting, const std::string& wind,
                                  const TilePlace& place, const std::vector<EdgeLine>& above,
                                  const std::vector<EdgeLine>& before,
                                  const std::vector<LineMeasureState>& aboveStates,
                                  const std::vector<LineMeasureState>& beforeStates,
                                  std::pair<int64_t, int64_t> beyond, const MeasureRequest& request,
                                  uint8_t* classes, float* values, SweepFailure& failure);

/// The ground size of cells given in the unit of the coordinates (texts of the real form): as
/// they are, or degrees at the latitude on a geographic grid, turned into the unit of the
/// elevations (a name as leemap-map reads a band's unit).
CellSize groundCellsOf(const std::string& width, const std::string& height, bool geographic,
                       const std::string& latitude, const std::string& elevationUnit);

/// The ground size of the cells of a north-up grid from its geotransform, exactly as leemap-map
/// works it out for a raster of that grid: `coordinateMetres` the metres of a unit of its
/// coordinates (none where the grid has no coordinate system), `elevationUnit` the name of the
/// elevations' unit (none where the raster names none). With it the unit that leemap-map takes
/// the elevations in, which is also that of the ground sizes.
struct GroundCells {
  CellSize cell;
  LinearUnit elevationUnit = LinearUnit::Metre;
};
GroundCells groundCellsOfGeotransform(const std::vector<double>& transform, int64_t rows, int64_t columns,
                                   bool geographic, std::optional<double> coordinateMetres,
                                   const std::optional<std::string>& elevationUnit);

}  // namespace leemap::python
