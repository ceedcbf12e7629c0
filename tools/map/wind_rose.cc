#include "map/wind_rose.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "common/class_raster.h"
#include "map/wind_list.h"
#include "map/wind_reading.h"

namespace leemap::tools {
namespace {

/// The field without the blanks around it and the double quotes around what they leave.
std::string trimmed(std::string_view field) {
  std::size_t first = field.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = field.find_last_not_of(" \t");
  field = field.substr(first, last - first + 1);
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return std::string(field);
  std::string unquoted;
  for (std::size_t at = 1; at + 1 < field.size(); ++at) {
    unquoted.push_back(field[at]);
    if (field[at] == '"' && field[at + 1] == '"') ++at;  // "" stands for one quote
  }
  return unquoted;
}

/// The places of the characters of a line that stand outside double quotes.
template <typename Visit>
void outsideQuotes(std::string_view line, Visit visit) {
  bool quoted = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '"') quoted = !quoted;
    if (!quoted) visit(at);
  }
}

/// The separator of a rose's fields, from its first line: a semicolon where it has one, else a
/// comma where it has one, else a tab where it has one (a comma by default).
char separatorOf(std::string_view line) {
  bool semicolon = false, comma = false, tab = false;
  outsideQuotes(line, [&](std::size_t at) {
    semicolon |= line[at] == ';';
    comma |= line[at] == ',';
    tab |= line[at] == '\t';
  });
  return semicolon ? ';' : comma || !tab ? ',' : '\t';
}

std::vector<std::string> fieldsOf(std::string_view line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  outsideQuotes(line, [&](std::size_t at) {
    if (line[at] != separator) return;
    fields.push_back(trimmed(line.substr(start, at - start)));
    start = at + 1;
  });
  fields.push_back(trimmed(line.substr(start)));
  return fields;
}

std::string separatorName(char separator) {
  return separator == ';' ? "semicolons" : separator == '\t' ? "tabs" : "commas";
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

bool isDirection(std::string_view text) {
  std::string reason;
  return windDirectionOfText(text, reason, "").has_value();
}

/// One key for each wind: 360 is the wind from 0.
double windKey(RealNum direction) { return sameWind(direction, RealNum{}) ? 0 : direction.value; }

/// Where a rose's lines hold their directions and weights: the first field of the first line of
/// data that is a direction, and the first field after it that is a number. Where the line has no
/// such number, the field after the direction, and without a direction the first two fields, so
/// that the reason for the line is said.
struct RoseColumns {
  std::size_t direction = 0;
  std::size_t weight = 1;
};

RoseColumns columnsOf(const std::vector<std::string>& fields) {
  for (std::size_t direction = 0; direction + 1 < fields.size(); ++direction) {
    if (!isDirection(fields[direction])) continue;
    for (std::size_t weight = direction + 1; weight < fields.size(); ++weight) {
      if (numberOfText(fields[weight])) return {direction, weight};
    }
    return {direction, direction + 1};
  }
  return {};
}

}  // namespace

std::optional<WindRose> windRoseOfText(std::string_view text, const std::string& name, std::string& problem) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // the byte order mark of a spreadsheet's CSV
  WindRose rose;
  std::map<double, int> firstLines;  // of each wind
  int number = 0;
  char separator = 0;  // none before the first line of fields
  std::size_t fieldCount = 0;
  int fieldCountLine = 0;
  std::vector<std::string> header;
  std::optional<RoseColumns> columns;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t firstNonBlank = line.find_first_not_of(" \t");
    if (firstNonBlank == std::string_view::npos || line[firstNonBlank] == '#') continue;  // blank, or a comment
    auto fail = [&](const std::string& what) {
      problem = name + ": line " + std::to_string(number) + ": " + what;
      return std::nullopt;
    };
    if (separator == 0) separator = separatorOf(line);
    std::vector<std::string> fields = fieldsOf(line, separator);
    if (fields.size() < 2) {
      return fail("\"" + std::string(line) + "\" is not a direction and a weight, separated by a comma, a " +
                  "semicolon or a tab");
    }
    if (fieldCount == 0) {
      fieldCount = fields.size();
      fieldCountLine = number;
      bool isHeader = std::none_of(fields.begin(), fields.end(), [](const std::string& field) {
        return isDirection(field) || numberOfText(field);
      });
      if (isHeader) {
        header = fields;
        continue;
      }
    } else if (fields.size() != fieldCount) {
      return fail("\"" + std::string(line) + "\" has " + std::to_string(fields.size()) + " fields where line " +
                  std::to_string(fieldCountLine) + " has " + std::to_string(fieldCount) + ", separated by " +
                  separatorName(separator) + (separator == ',' ? " (decimals take a point)" : ""));
    }
    if (!columns) {
      columns = columnsOf(fields);
      if (fields.size() > 2) {
        auto field = [&](std::size_t at) {
          return "field " + std::to_string(at + 1) + (at < header.size() ? " (" + header[at] + ")" : "");
        };
        rose.notes.push_back(name + ": of the " + std::to_string(fields.size()) + " fields of each line, the " +
                             "directions are read from " + field(columns->direction) + ", the weights from " +
                             field(columns->weight));
      }
    }
    const std::string& directionText = fields[columns->direction];
    const std::string& weightField = fields[columns->weight];
    std::string reason;
    std::optional<RealNum> direction = windDirectionOfText(directionText, reason, "the direction");
    std::optional<double> weight = numberOfText(weightField);
    if (!direction) return fail(reason);
    if (!weight) {
      return fail("the weight " + weightField + " is not a number" +
                  (weightField.find(',') != std::string::npos ? " (decimals take a point)" : ""));
    }
    if (*weight < 0) return fail("the weight " + weightField + " is below 0");
    rose.totalWeight += *weight;
    if (!std::isfinite(rose.totalWeight)) return fail("the weights add up beyond the largest number");
    auto [first, isFirst] = firstLines.emplace(windKey(*direction), number);
    if (!isFirst) {
      rose.notes.push_back(name + ": line " + std::to_string(number) + " gives the wind of line " +
                           std::to_string(first->second) + " (" + degreesText(*direction) +
                           " degrees): it is swept once, and each line adds its weight");
    } else if (firstLines.size() > static_cast<std::size_t>(MostDirections)) {
      return fail("a rose has at most " + std::to_string(MostDirections) + " directions, and this line gives one more");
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
