#pragma once
// The shelter measures followed literally, as the tests' reference: every measure of a cell worked
// out over every cell upwind of it on its line, found by walking the line back cell by cell from
// its rounded offsets until it leaves the raster or meets a cell without data.
//
//   depth     (h(p) - drop) - h(i): the surface in RealNum less the elevation, exactly, as a float
//             of its sign; p the nearest Exposed cell upwind (the line's obstacle, from the
//             classes of the literal model); 0 where there is none
//   distance  the RealNum distance to p where the cell is Protected, else 0
//   angle     the largest (h(j) - h(i)) / d(i, j) over the cells upwind within the reach, in
//             double, d = sqrt(u x u + v x v) of the steps; its arctangent in degrees
//
// Nothing here is shared with the measures of the program: not the identities of the lines, not
// their rings or hulls, not the table of drops.

#include <cstdint>
#include <optional>
#include <vector>

#include "support/literal_classifier.h"

namespace leemap::testing {

/// The measures of a grid in processing order, row k, column i at (k - 1) x columns + (i - 1),
/// each as its Float32 band holds it; a NaN where a cell has no measure.
struct LiteralMeasures {
  std::vector<uint8_t> classes;
  std::vector<float> depth;
  std::vector<float> distance;
  std::vector<float> angle;
  // The largest quotient (h(j) - h(i)) / d(i, j) in double, of which the angle is the arctangent.
  std::vector<double> quotient;
  // The highest surface of any cell upwind, above the cell: max over j of (h(j) - drop) > h(i) in
  // RealNum, the surface that the angle's quotients compare with the tangent.
  std::vector<uint8_t> belowSomeSurface;
};

LiteralMeasures measureLiterally(LiteralSweep sweep, const ProcessingGrid& grid, const LiteralCellSize& cells,
                                 RealNum mappedDirection, RealNum tanInflection, std::optional<double> reach);

/// What the whole model makes of a raster and a wind: the measures in file order, as the bands
/// hold them, the reach in the unit of the elevations.
LiteralMeasures measureRasterLiterally(const LiteralRaster& raster, RealNum windDirection, RealNum inflectionAngle,
                                       std::optional<double> reach);

}  // namespace leemap::testing
