#pragma once
// A wind rose: how much of the wind comes from each direction, read from a CSV file of lines
//
//   direction,weight        (a header: a first line none of whose fields is a direction or a number)
//   N,12.5
//   22.5,8
//
// each direction read as --wind reads it (degrees of the real form, or a compass name), each
// weight a decimal number from 0, on any scale (frequencies, percentages, hours). The fields are
// separated by commas, by semicolons where the first line holds one, or by tabs where it holds
// neither; every line has as many fields as the first. Of more than two fields, the direction is
// the first field of the first line of data that is a direction and the weight the first number
// after it, in those places on every line (with a note):
//
//   station;wind from;share %        ->  directions from field 2, weights from field 3
//   Olinda;SSW;12,5 (a decimal comma is refused: decimals take a point)
//
// Blank lines and lines that begin with # are passed over; blanks around a field, a field in
// double quotes ("" a quote inside it), CR LF line ends and a byte order mark are taken.
//
// A direction may stand on several lines (360 is the wind from 0): it is swept once, and each of
// its lines adds its own weight where it stands. A direction whose every weight is 0 adds nothing
// to any share, and is not swept. A rose holds at most MostDirections directions, of any weight.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/real_num.h"

namespace leemap::tools {

/// The largest rose file read: far beyond a rose of MostDirections lines.
inline constexpr std::size_t MostRoseBytes = std::size_t{1} << 20;

struct RoseLine {
  int line = 0;  // in the file, from 1
  RealNum direction;
  double weight = 0;
};

struct WindRose {
  std::vector<RoseLine> lines;     // in the file's order
  double totalWeight = 0;          // the weights added in that order
  std::vector<std::string> notes;  // of a direction on more than one line, of the fields taken
};

/// The rose of a file's text; `name` names the file in the reasons. Nothing and the reason, one line
/// naming the line and what is wrong, for a line that is not a direction and a weight, a
/// direction out of range, a weight below 0, a line of another number of fields than the first, a
/// direction beyond the first MostDirections; or when no line holds a weight above 0.
std::optional<WindRose> windRoseOfText(std::string_view text, const std::string& name, std::string& problem);

/// The rose of the file at `path`: a regular file of at most MostRoseBytes.
std::optional<WindRose> readWindRose(const std::string& path, std::string& problem);

/// The directions that the rose's shares need, each once, in the order of their first lines:
/// those with a weight above 0.
std::vector<RealNum> roseDirections(const WindRose& rose);

}  // namespace leemap::tools
