#pragma once
// What the bands of a run of shelter measures say of themselves: each band's description
// ("Shelter angle, wind from 200°, reach 300 m"), its unit, and the metadata items of
// common/measure_band.h.

#include <optional>
#include <string>
#include <vector>

#include "common/class_raster.h"
#include "common/linear_units.h"
#include "map/map_command.h"
#include "map/measure_list.h"
#include "numeric/real_num.h"

namespace leemap::tools {

struct MeasureBandsRun {
  std::vector<Measure> measures;  // as asked: topex alone, or depth, distance and angle
  std::vector<RealNum> winds;     // as given, each a band of every measure; none for a rose
  // A rose's directions and weights as the metadata lists them, and how many directions it has;
  // each measure then one band of its means.
  std::optional<std::pair<std::string, std::string>> rose;
  std::size_t roseDirections = 0;
  std::optional<RealNum> angle;  // as given
  std::optional<double> reach;   // in metres
  LinearUnit unit = LinearUnit::Metre;  // of the elevations, and of the model's horizontal distances
  North north = North::Grid;
  double convergence = 0;  // with true north: the degrees each direction was turned by
};

/// The bands of the run, in the order the sweeps write them: for each wind its measures, or for a
/// rose each measure's means, or the one band of topex.
void describeMeasures(ClassRasterLayout& layout, const MeasureBandsRun& run);

/// The metadata items of true north on a band: LEEMAP_NORTH true and LEEMAP_CONVERGENCE.
void recordTrueNorth(BandDescription& band, double convergence);

/// The directions of topex, N, NE, ... NW, in the order it adds their angles.
std::vector<RealNum> topexDirections();

}  // namespace leemap::tools
