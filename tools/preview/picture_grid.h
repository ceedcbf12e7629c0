#pragma once
// The rasters of a picture on the picture's grid. A grid cell is one cell of the rasters or, for
// rasters shrunk to fit the picture, the block of shrink x shrink cells that one pixel shows (the
// last blocks of a row or a column narrower where the cells do not divide evenly). Elevations and
// shares are the means of their blocks; classes are those of each block's middle cell (its
// column and row start + size / 2), since a mean of classes is no class.

#include <cstdint>
#include <optional>
#include <vector>

#include "preview/hillshade.h"
#include "preview/raster_files.h"

namespace leemap::tools {

/// The grid's cells along a side of `cells` cells taken `shrink` together.
int gridCells(int cells, int shrink);

struct ElevationGrid {
  int columns = 0;
  int rows = 0;
  GroundCell cell;            // of a grid cell, in the unit of the elevations
  std::vector<double> cells;  // north row first; NaN where the block holds no elevation
};

enum class OverlayKind {
  Classes,   // 1 Protected, 2 Exposed; any other value is no class
  Shares,    // the sheltered share of the wind, 0 to 1; NaN or a value beyond is no share
  Measures,  // a shelter measure of leemap-map, drawn from its least to its largest value; NaN is none
};

/// A direction of a wind rose and its weight, of any positive scale.
struct RoseDirection {
  double direction = 0;
  double weight = 0;
};

/// What is drawn over the relief, and what its legend says.
struct Overlay {
  OverlayKind kind = OverlayKind::Classes;
  int columns = 0;
  int rows = 0;
  std::vector<float> values;        // north row first
  std::optional<WindTitle> wind;    // classes: the wind and the inflection angle
  std::optional<double> angle;      // shares: the inflection angle
  std::vector<RoseDirection> rose;  // shares and measures: the wind rose, when the raster names it
  // Measures: the measure as its band names it (depth, distance, angle, topex), the unit of its
  // values and its reach in metres as the metadata give them, the wind (overlay.wind) or the rose
  // of its directions, and the values at the ramp's ends.
  std::string measure;
  std::string unit;
  std::string reach;
  bool roseWeighed = false;  // the rose is a wind rose's, not directions added alike
  double least = 0;
  double largest = 1;
};

/// An elevation raster of the program on the grid: the flag value is no elevation.
ElevationGrid elevationGrid(const ElevationRaster& raster, const GroundCell& cell, int shrink);

/// A class raster of the program on the grid, with the wind of its title.
Overlay classOverlay(const ClassRaster& raster, int shrink);

}  // namespace leemap::tools
