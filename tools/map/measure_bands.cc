/*
 * Builds the text that each band of a measures run carries: its description, unit and metadata
 * items. describeMeasures picks one of three layouts (topex alone, the means of a rose, or each
 * wind with its measures) and has bandOf put together one band at a time from the run. The bands
 * are appended in the order the raster holds them, so a change of order here must go with one in
 * the sinks that write the values.
 */
#include "map/measure_bands.h"

#include <cctype>
#include <charconv>

namespace leemap::tools {
namespace {

std::string shortestText(double value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

/// The unit of a measure's values, as the band's unit and its metadata name it.
std::string unitOf(Measure measure, LinearUnit unit) {
  if (measure == Measure::Angle || measure == Measure::Topex) return "degree";
  return std::string(singularName(unit));
}

std::string captionOf(Measure measure) {
  switch (measure) {
    case Measure::Depth:
      return "Depth below the sheltering surface";
    case Measure::Distance:
      return "Distance to the sheltering obstacle";
    case Measure::Angle:
      return "Shelter angle";
    case Measure::Topex:
      break;
  }
  return "Topographic exposure (TOPEX), the shelter angles of N, NE, ... NW above 0 added";
}

/// The band of a measure for a wind ("wind from 200°") or a rose.
BandDescription bandOf(Measure measure, const MeasureBandsRun& run, const std::string& wind) {
  BandDescription band;
  bool searches = searchesUpwind(measure);
  std::string reach = run.reach ? shortestText(*run.reach) : "none";
  band.description = captionOf(measure);
  if (run.rose) {
    // The caption continues a sentence here: "Shelter angle" becomes "Mean shelter angle over a
    // wind rose of 8 directions". The cast to unsigned char is needed because tolower is undefined
    // for negative values.
    band.description[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(band.description[0])));
    band.description.insert(0, "Mean ");
    band.description.append(" over a wind rose of ").append(std::to_string(run.roseDirections));
    band.description.append(run.roseDirections == 1 ? " direction" : " directions");
  } else if (measure != Measure::Topex) {
    band.description += ", wind from " + wind + "\u00b0";
  }
  if (searches) {
    band.description += run.reach ? ", reach " + reach + " m" : ", every cell upwind";
  } else {
    // A run with depth or distance must carry an angle, which is read here directly; for angle and
    // topex it is optional and goes into the metadata alone.
    band.description += ", inflection angle " + degreesText(*run.angle) + "\u00b0";
  }
  band.unit = unitOf(measure, run.unit);
  band.metadata.emplace_back(std::string(MeasureItem), std::string(measureName(measure)));
  band.metadata.emplace_back(std::string(WindItem), run.rose ? run.rose->first : wind);
  if (run.rose) band.metadata.emplace_back(std::string(WeightsItem), run.rose->second);
  if (run.angle) band.metadata.emplace_back(std::string(AngleItem), degreesText(*run.angle));
  if (searches) band.metadata.emplace_back(std::string(ReachItem), reach);
  band.metadata.emplace_back(std::string(UnitItem), band.unit);
  if (run.north == North::True) {
    recordTrueNorth(band, run.convergence);
  } else {
    band.metadata.emplace_back(std::string(NorthItem), "grid");
  }
  return band;
}

}  // namespace

void recordTrueNorth(BandDescription& band, double convergence) {
  band.metadata.emplace_back(std::string(NorthItem), "true");
  band.metadata.emplace_back(std::string(ConvergenceItem), shortestText(convergence));
}

std::vector<RealNum> topexDirections() {
  std::vector<RealNum> directions;
  for (int direction = 0; direction < 360; direction += 45) directions.push_back(realFromLongInt(direction));
  return directions;
}

void describeMeasures(ClassRasterLayout& layout, const MeasureBandsRun& run) {
  layout.kind = BandKind::Measures;
  bool topex = run.measures.size() == 1 && run.measures[0] == Measure::Topex;
  if (topex) {
    std::string directions;
    for (RealNum direction : topexDirections()) {
      if (!directions.empty()) directions += ',';
      directions += degreesText(direction);
    }
    layout.bands.push_back(bandOf(Measure::Topex, run, directions));
    return;
  }
  if (run.rose) {
    for (Measure measure : run.measures) layout.bands.push_back(bandOf(measure, run, {}));
    return;
  }
  // Winds outside, measures inside: winds 200 and 220 with depth and angle give depth 200, angle
  // 200, depth 220, angle 220.
  for (RealNum wind : run.winds) {
    for (Measure measure : run.measures) layout.bands.push_back(bandOf(measure, run, degreesText(wind)));
  }
}

}  // namespace leemap::tools
