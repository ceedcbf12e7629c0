/*
 * Turns the text of --measure into a list of measures, and a measure back into its name, both
 * through one table, so that the metadata spells a name just as the option accepts it. Unknown and
 * repeated names are refused while the text is split; combinations are judged only once all of it
 * is read.
 */
#include "map/measure_list.h"

#include <algorithm>
#include <array>
#include <utility>

namespace leemap::tools {
namespace {

constexpr std::array<std::pair<std::string_view, Measure>, 4> Names = {
    {{"depth", Measure::Depth}, {"distance", Measure::Distance}, {"angle", Measure::Angle}, {"topex", Measure::Topex}}};

}  // namespace

std::string_view measureName(Measure measure) {
  for (const auto& [name, named] : Names) {
    if (named == measure) return name;
  }
  return {};
}

std::optional<std::vector<Measure>> measureListOfText(std::string_view text, std::string& problem) {
  std::vector<Measure> measures;
  bool classes = false;
  auto refuse = [&](const std::string& why) {
    problem = "--measure " + std::string(text) + ": " + why;
    return std::nullopt;
  };
  // The bound is inclusive so that an empty text or a trailing comma still yields an empty name,
  // which is refused: after "depth," at is 6, the size, and one more round runs. Without a further
  // comma, at becomes size + 1 and the loop ends.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t comma = std::min(text.find(',', at), text.size());
    std::string_view name = text.substr(at, comma - at);
    at = comma + 1;
    if (name == "class") {
      if (classes) return refuse("class is given twice");
      classes = true;
      continue;
    }
    auto found = std::find_if(Names.begin(), Names.end(), [&](const auto& entry) { return entry.first == name; });
    if (found == Names.end()) {
      return refuse((name.empty() ? std::string("an empty name") : "no measure " + std::string(name)) +
                    " (class, or depth, distance, angle, topex)");
    }
    if (std::find(measures.begin(), measures.end(), found->second) != measures.end()) {
      return refuse(std::string(name) + " is given twice");
    }
    measures.push_back(found->second);
  }
  // The word class alone leaves the list empty, and that empty list is how the result says that
  // classes are wanted.
  if (classes && !measures.empty()) {
    return refuse("class and the measures exclude each other: the classes are Byte bands, the measures Float32 ones");
  }
  bool topex = std::find(measures.begin(), measures.end(), Measure::Topex) != measures.end();
  if (topex && measures.size() > 1) {
    return refuse("topex is a band of its own, over the eight directions: give it alone");
  }
  return measures;
}

}  // namespace leemap::tools
