#pragma once
// True north on a raster's grid. The model takes the top of the grid for north; on a projected
// grid away from its central meridian the columns run off true north by the grid's convergence
// (about 2 degrees at the edge of a UTM zone at 45 degrees latitude). A wind measured from true
// north, as a weather station gives it, comes from that direction less the convergence on the grid.
//
// The convergence is PROJ's, of the map projection of the raster's coordinate system at the
// raster's centre (proj_factors, from the base geographic system's longitude and latitude there):
// the angle by which grid north lies clockwise of true north. A geographic grid's columns are
// meridians: its convergence is 0.

#include <array>
#include <optional>
#include <string>

#include "numeric/real_num.h"

class OGRSpatialReference;

namespace leemap::tools {

/// The convergence above which a run measuring from the grid's top is told of it.
inline constexpr double NotedConvergence = 0.5;

/// The convergence in degrees at the centre of a grid of `columns` x `rows` cells with the
/// geotransform; nothing and the reason where the raster has no coordinate system or PROJ cannot
/// work it out.
std::optional<double> gridConvergence(const OGRSpatialReference* srs, const std::array<double, 6>& transform,
                                      int columns, int rows, std::string& problem);

/// The direction on the grid of a wind from `trueDirection` degrees clockwise from true north, on
/// a grid of that convergence: trueDirection - convergence, from 0 to 360, as the nearest RealNum.
RealNum gridDirection(RealNum trueDirection, double convergence);

}  // namespace leemap::tools
