/*
 * Finds how far a raster's grid north is turned from true north and applies that angle to wind
 * directions. gridConvergence carries the raster's centre through GDAL to longitude and latitude,
 * then hands that point to PROJ, which needs its own object built from the system's WKT. Each
 * failure returns nothing and leaves its reason in `problem`. gridDirection takes the resulting
 * degrees and shares no state with it.
 */
#include "map/true_north.h"

#include <ogr_spatialref.h>
#include <proj.h>

#include <cmath>
#include <memory>

namespace leemap::tools {
namespace {

constexpr double Pi = 3.14159265358979323846;

/// PROJ's context and objects, released with their owners.
struct ContextDeleter {
  void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct ObjectDeleter {
  void operator()(PJ* object) const { proj_destroy(object); }
};

}  // namespace

std::optional<double> gridConvergence(const OGRSpatialReference* srs, const std::array<double, 6>& transform,
                                      int columns, int rows, std::string& problem) {
  if (srs == nullptr || srs->IsEmpty()) {
    problem = "it has no coordinate system, so that true north on its grid is unknown";
    return std::nullopt;
  }
  if (srs->IsGeographic()) return 0.0;
  if (!srs->IsProjected()) {
    problem = "its coordinate system is neither geographic nor projected, so that true north on its grid is unknown";
    return std::nullopt;
  }
  // The centre in the raster's coordinates, and its longitude and latitude in the base system.
  double x = transform[0] + transform[1] * columns / 2.0 + transform[2] * rows / 2.0;
  double y = transform[3] + transform[4] * columns / 2.0 + transform[5] * rows / 2.0;
  std::unique_ptr<OGRSpatialReference> geographic(srs->CloneGeogCS());
  // Without this order a system that puts latitude first would swap x and y for proj_factors
  // below.
  geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // A copy, since the caller's system is const and its axis order must stay as it is.
  OGRSpatialReference projected(*srs);
  projected.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toGeographic(
      OGRCreateCoordinateTransformation(&projected, geographic.get()));
  // Transform overwrites x and y in place: grid coordinates before, longitude and latitude after.
  if (!toGeographic || !toGeographic->Transform(1, &x, &y)) {
    problem = "its centre has no longitude and latitude in its coordinate system";
    return std::nullopt;
  }
  char* wkt = nullptr;
  const char* options[] = {"FORMAT=WKT2_2019", nullptr};
  srs->exportToWkt(&wkt, options);
  // Declared before `crs` so that it is destroyed after it: a PJ must not outlive its context.
  std::unique_ptr<PJ_CONTEXT, ContextDeleter> context(proj_context_create());
  std::unique_ptr<PJ, ObjectDeleter> crs(wkt == nullptr ? nullptr : proj_create(context.get(), wkt));
  CPLFree(wkt);
  // The projected system itself, of a system bound to a datum transformation or of the
  // horizontal part of a compound one.
  for (int depth = 0; crs && depth < 4; ++depth) {
    PJ_TYPE type = proj_get_type(crs.get());
    if (type == PJ_TYPE_BOUND_CRS) {
      // The inner system is fetched before reset releases the outer one; a null result ends the
      // loop and is reported below.
      crs.reset(proj_get_source_crs(context.get(), crs.get()));
    } else if (type == PJ_TYPE_COMPOUND_CRS) {
      crs.reset(proj_crs_get_sub_crs(context.get(), crs.get(), 0));
    } else {
      break;
    }
  }
  if (!crs || proj_get_type(crs.get()) != PJ_TYPE_PROJECTED_CRS) {
    problem = "PROJ cannot read its coordinate system as a projected one";
    return std::nullopt;
  }
  proj_log_level(context.get(), PJ_LOG_NONE);
  // proj_factors takes radians and gives the convergence in radians, hence the conversions here
  // and at the return.
  PJ_FACTORS factors = proj_factors(crs.get(), proj_coord(x * Pi / 180, y * Pi / 180, 0, 0));
  if (proj_errno(crs.get()) != 0 || !std::isfinite(factors.meridian_convergence)) {
    problem = "PROJ cannot work out the convergence of its grid at its centre";
    return std::nullopt;
  }
  return factors.meridian_convergence * 180 / Pi;
}

RealNum gridDirection(RealNum trueDirection, double convergence) {
  // One turn either way is enough for directions from 0 to 360 and convergences within a turn: 1
  // less 2 gives -1, so 359; 359 less -2 gives 361, so 1. Exactly 360 stays 360.
  double direction = trueDirection.value - convergence;
  if (direction < 0) direction += 360;
  if (direction > 360) direction -= 360;
  return tryRealFromDouble(direction).value;
}

}  // namespace leemap::tools
