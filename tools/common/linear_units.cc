/*
 * Recognises a unit of length from a name or from its length in metres, and gives a unit's length
 * and names back. Both recognisers return nothing for a unit outside the three, which leaves any
 * default to the caller, whereas the functions that take a unit return a value for each.
 */
#include "common/linear_units.h"

#include <cctype>
#include <cmath>
#include <string>

namespace leemap::tools {

std::optional<LinearUnit> linearUnitOfName(std::string_view name) {
  std::string word;
  for (char c : name) {
    // "US survey foot" and "us_survey-foot" both become ussurveyfoot, so the lists below hold bare
    // lower-case words.
    if (c != ' ' && c != '_' && c != '-' && c != '.') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (std::string_view metre : {"m", "metre", "metres", "meter", "meters"}) {
    if (word == metre) return LinearUnit::Metre;
  }
  for (std::string_view foot : {"ft", "foot", "feet", "intlfoot", "internationalfoot", "internationalfeet"}) {
    if (word == foot) return LinearUnit::Foot;
  }
  for (std::string_view surveyFoot : {"ussurveyfoot", "ussurveyfeet", "usft", "ftus", "surveyfoot", "surveyfeet"}) {
    if (word == surveyFoot) return LinearUnit::UsSurveyFoot;
  }
  return std::nullopt;
}

std::optional<LinearUnit> linearUnitOfMetres(double metres) {
  // The two feet differ by 2 parts in a million, far more than any writing of them.
  if (std::fabs(metres - 1.0) < 1e-9) return LinearUnit::Metre;
  // The two feet lie about 6.1e-7 apart, some 600 times the tolerance, so at most one of these
  // tests holds.
  if (std::fabs(metres - MetresPerFoot) < 1e-9) return LinearUnit::Foot;
  if (std::fabs(metres - MetresPerUsSurveyFoot) < 1e-9) return LinearUnit::UsSurveyFoot;
  return std::nullopt;
}

double metresPer(LinearUnit unit) {
  switch (unit) {
    case LinearUnit::Foot:
      return MetresPerFoot;
    case LinearUnit::UsSurveyFoot:
      return MetresPerUsSurveyFoot;
    case LinearUnit::Metre:
      break;
  }
  // Metre breaks out to this return, which also serves a value outside the enumeration.
  return 1;
}

std::string_view pluralName(LinearUnit unit) {
  switch (unit) {
    case LinearUnit::Metre:
      return "metres";
    case LinearUnit::Foot:
      return "feet";
    case LinearUnit::UsSurveyFoot:
      return "US survey feet";
  }
  return "metres";
}

std::string_view singularName(LinearUnit unit) {
  switch (unit) {
    case LinearUnit::Metre:
      return "metre";
    case LinearUnit::Foot:
      return "foot";
    case LinearUnit::UsSurveyFoot:
      return "US survey foot";
  }
  return "metre";
}

}  // namespace leemap::tools
