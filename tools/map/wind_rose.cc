/*
 * Reads a wind rose from a regular file and parses it line by line into directions and weights,
 * stopping at the first line that is wrong. The reader checks the kind and size of the open file
 * before it takes memory for the text, then hands the text to the parser. Winds are told apart by
 * one key, shared by the notes on repeated winds and the list of directions to sweep, so both take
 * 360 and 0 for one wind.
 */
#include "map/wind_rose.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "common/class_raster.h"
#include "map/wind_list.h"
#include "map/wind_reading.h"

namespace leemap::tools {
namespace {

// Blanks go first and then one pair of double quotes, so blanks inside the quotes stay. The size
// test keeps a lone quote mark from counting as both ends of a pair.
std::string_view trimmed(std::string_view field) {
  std::size_t first = field.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = field.find_last_not_of(" \t");
  field = field.substr(first, last - first + 1);
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
  return field;
}

/// A weight: a finite decimal number (its sign included); nothing for any other text.
std::optional<double> numberOfText(std::string_view text) {
  // from_chars takes a minus sign but no plus sign, so +5 would be refused without this step.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be used up: 12abc stops at the a and is refused. from_chars also reads inf
  // and nan, which isfinite turns away.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value + 0.0;  // -0 is 0
}

/// One key for each wind: 360 is the wind from 0.
double windKey(RealNum direction) { return sameWind(direction, RealNum{}) ? 0 : direction.value; }

}  // namespace

std::optional<WindRose> windRoseOfText(std::string_view text, const std::string& name, std::string& problem) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // the byte order mark of a spreadsheet's CSV
  WindRose rose;
  std::map<double, int> firstLines;  // of each wind
  int number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trimmed(line).empty()) continue;
    auto fail = [&](const std::string& what) {
      problem = name + ": line " + std::to_string(number) + ": " + what;
      return std::nullopt;
    };
    // Commas are looked for before quotes, so a comma inside quotes parts the fields too. The
    // first line is held to this as well: a header needs exactly one comma.
    std::size_t comma = line.find(',');
    if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos) {
      return fail("\"" + std::string(line) + "\" is not a direction and a weight, separated by a comma");
    }
    std::string_view directionText = trimmed(line.substr(0, comma)), weightField = trimmed(line.substr(comma + 1));
    std::string reason;
    std::optional<RealNum> direction = windDirectionOfText(directionText, reason, "the direction");
    std::optional<double> weight = numberOfText(weightField);
    // The first line is a header only when both fields fail: "direction,weight" is passed over,
    // while "N,abc" is an error about its weight.
    if (number == 1 && !direction && !weight) continue;  // the header
    if (!direction) return fail(reason);
    if (!weight) return fail("the weight " + std::string(weightField) + " is not a number");
    if (*weight < 0) return fail("the weight " + std::string(weightField) + " is below 0");
    rose.totalWeight += *weight;
    if (!std::isfinite(rose.totalWeight)) return fail("the weights add up beyond the largest number");
    auto [first, isFirst] = firstLines.emplace(windKey(*direction), number);
    if (!isFirst) {
      rose.notes.push_back(name + ": line " + std::to_string(number) + " gives the wind of line " +
                           std::to_string(first->second) + " (" + degreesText(*direction) +
                           " degrees): it is swept once, and each line adds its weight");
    }
    rose.lines.push_back({number, *direction, *weight});
  }
  if (rose.lines.empty()) {
    problem = name + ": no line of a direction and a weight";
    return std::nullopt;
  }
  if (!(rose.totalWeight > 0)) {
    problem = name + ": every weight is 0, so there is no wind to take a share of";
    return std::nullopt;
  }
  if (roseDirections(rose).size() > static_cast<std::size_t>(MostDirections)) {
    problem = name + ": more than " + std::to_string(MostDirections) + " directions";
    return std::nullopt;
  }
  return rose;
}

std::optional<WindRose> readWindRose(const std::string& path, std::string& problem) {
  auto fail = [&](const std::string& why) {
    problem = "cannot read the rose " + path + ": " + why;
    return std::nullopt;
  };
  // Never a FIFO or a device, that could keep the run waiting or feed it without end.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat info {};
  std::string text;
  std::string why;
  // Asked of the open descriptor, not of the path, so the answer holds for the very file that is
  // read below.
  if (::fstat(fd, &info) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = "it is not a regular file";
  } else if (static_cast<std::size_t>(info.st_size) > MostRoseBytes) {
    why = "it is larger than a rose can be (" + std::to_string(MostRoseBytes) + " bytes)";
  } else {
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // read may give less than was asked for, so it is called until the size is reached. A file
    // that has become shorter ends the loop with 0, and the text is cut to what arrived.
    while (done < text.size()) {
      ssize_t got = ::read(fd, text.data() + done, text.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) why = std::strerror(errno);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    text.resize(done);
  }
  ::close(fd);
  if (!why.empty()) return fail(why);
  return windRoseOfText(text, path, problem);
}

std::vector<RealNum> roseDirections(const WindRose& rose) {
  std::vector<RealNum> directions;
  std::set<double> swept;
  for (const RoseLine& line : rose.lines) {
    // The weight is tested first, so a line of weight 0 does not mark its wind as swept: N,0 then
    // E,5 then N,3 gives E, N. The direction is kept as its line has it, 360 included.
    if (line.weight > 0 && swept.insert(windKey(line.direction)).second) directions.push_back(line.direction);
  }
  return directions;
}

}  // namespace leemap::tools
