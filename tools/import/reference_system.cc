/*
 * Turns a GDAL spatial reference into the short name and unit of length kept for a raster, or into
 * a reason for refusing it. A geographic system is settled by its angle unit alone; any other must
 * pass the linear unit check before it is named. A UTM zone takes precedence over the system's own
 * name, which is reduced to plain characters.
 */
#include "import/reference_system.h"

#include <ogr_spatialref.h>

#include <cctype>
#include <cmath>

#include "common/idrisi_text.h"
#include "common/raster_checks.h"

namespace leemap::tools {
namespace {

}  // namespace

std::string shortName(std::string_view name) {
  std::string text;
  bool pendingDash = false;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 128 && std::isalnum(byte)) {
      // The dash waits for the next kept character, so "WGS 84 / X" becomes "wgs-84-x" and a
      // trailing run adds nothing.
      if (pendingDash && !text.empty()) text += '-';
      pendingDash = false;
      text += static_cast<char>(std::tolower(byte));
    } else {
      pendingDash = true;
    }
  }
  // Cutting can leave a dash last, so the trimming has to follow it.
  if (text.size() > static_cast<std::size_t>(DocTextLength)) text.resize(static_cast<std::size_t>(DocTextLength));
  while (!text.empty() && text.back() == '-') text.pop_back();
  return text;
}

std::string utmName(int zone, bool north) { return "utm-" + std::to_string(zone) + (north ? "n" : "s"); }

std::optional<Reference> describeReference(const OGRSpatialReference& srs, std::string& problem) {
  Reference reference;
  if (srs.IsGeographic()) {
    if (std::optional<std::string> degrees = angleUnitProblem(srs)) {
      problem = *degrees;
      return std::nullopt;
    }
    reference.geographic = true;
    reference.refSystem = "lat/long";
    return reference;
  }
  const char* linearName = nullptr;
  double metres = srs.GetLinearUnits(&linearName);
  std::optional<LinearUnit> unit = linearUnitOfMetres(metres);
  if (!unit) {
    problem = "its coordinates are in " + quoted(linearName) +
              ", neither metres nor feet (gdalwarp -t_srs reprojects it to a system in metres)";
    return std::nullopt;
  }
  reference.linearUnit = *unit;
  int north = 0;
  int zone = srs.IsProjected() ? srs.GetUTMZone(&north) : 0;
  if (zone != 0) {
    reference.refSystem = utmName(zone, north != 0);
  } else {
    const char* name = srs.GetName();
    reference.refSystem = shortName(name ? name : "");
    // A name without ASCII letters or digits comes out empty here.
    if (reference.refSystem.empty() || reference.refSystem == "unknown") reference.refSystem = "plane";
  }
  return reference;
}

}  // namespace leemap::tools
