#pragma once
// The reference system of a raster in the documentation's words: "lat/long" in degrees, "utm-33n"
// and the like, or a short name of another projection, with its unit of length.

#include <optional>
#include <string>
#include <string_view>

#include "import/elevation_cells.h"

class OGRSpatialReference;

namespace leemap::tools {

struct Reference {
  std::string refSystem;  // at most DocTextLength characters
  bool geographic = false;
  LinearUnit linearUnit = LinearUnit::Metre;  // of a projected system
  std::string refUnits() const { return geographic ? "deg" : std::string(unitName(linearUnit)); }
};

/// A short name for a reference system's name: lower case, every run of other characters than
/// letters and digits one "-", none at either end, at most DocTextLength characters.
std::string shortName(std::string_view name);

/// "utm-" with the zone and "n" or "s".
std::string utmName(int zone, bool north);

/// The reference of a raster's coordinate system, or the reason it cannot be written: a
/// geographic system whose angles are not degrees, or a linear unit that is neither metre nor foot.
std::optional<Reference> describeReference(const OGRSpatialReference& srs, std::string& problem);

}  // namespace leemap::tools
