/*
 * Turns the arguments of leemap-map into a MapRequest, or into a refusal with its reason.
 * parseMapCommand hands readCommandLine a lambda that tries the program's own options one after
 * another, mostly through takeOnce, which also catches a missing value or a repeated option. Each
 * value is checked and stored as it is met. Rules that tie options together wait until all
 * arguments are read, because options may come in any order; the flags set by takeOnce tell them
 * what was given.
 */
#include "map/map_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "map/machine_memory.h"
#include "map/wind_list.h"
#include "map/wind_reading.h"

namespace leemap::tools {

// An option taken in parseMapCommand has to be described here by hand. Those listed here that its
// lambda answers with No, such as -of or --overwrite, are left to readCommandLine.
const std::string_view MapUsage =
    "usage: leemap-map --wind DIRECTION --angle ANGLE [options] SRC DST\n"
    "       leemap-map --rose FILE --angle ANGLE [options] SRC DST\n"
    "       leemap-map --measure LIST [--reach R] --wind DIRECTION|--rose FILE [--angle ANGLE] [options] SRC DST\n"
    "       leemap-map --measure topex --reach R [options] SRC DST\n"
    "  SRC                   an elevation raster that GDAL reads\n"
    "  DST                   the exposure map to write: 1 Protected, 2 Exposed, 0 no data\n"
    "  --wind DIRECTION      where the wind comes from, degrees clockwise from north, 0 to 360,\n"
    "                        or a compass name: N, NNE, NE, ... NNW, North, East, South, West;\n"
    "                        a list (0,45,SW) or a range START:END:STEP (0:360:22.5, END left\n"
    "                        out) gives one band for each direction\n"
    "  --rose FILE           a wind rose, CSV lines DIRECTION,WEIGHT: DST is one band, the share\n"
    "                        of the wind from which each cell is Protected, -1 no data\n"
    "  --angle ANGLE         the inflection angle, degrees from 0 to 89 (of the classes, depth and\n"
    "                        distance)\n"
    "  --measure LIST        class (the default), or shelter measures in Float32 bands, NaN no data:\n"
    "                        depth, distance, angle, parted by commas, a band of each for each wind\n"
    "                        (or with --rose the means over the rose), or topex alone, one band\n"
    "  --reach R             how far upwind angle and topex look, in metres (angle: every cell\n"
    "                        upwind when not given)\n"
    "  --north grid|true     the directions from the top of the grid (the default) or from true\n"
    "                        north, turned by the grid's convergence at the raster's centre\n"
    "  -b, --band N          the band of SRC that holds the elevations (default: its only band)\n"
    "  --threads N           the threads that sweep the directions (default: one for each core)\n"
    "  --max-memory SIZE     the most memory the run may take (8G, 512M; default: what the\n"
    "                        machine offers): a run that needs more is refused before it starts\n"
    "  -of, --format NAME    a GDAL raster format (default: by DST's extension; GTiff, tiled,\n"
    "                        DEFLATE level 3, for .tif or none)\n"
    "  -co, --co NAME=VALUE  a creation option of the format, as often as needed\n"
    "  --overwrite           replace an existing DST (also -overwrite)\n"
    "  -q, --quiet           no progress bar and no notes\n"
    "  --progress            one whole percentage a line on standard error\n"
    "  --config KEY VALUE    a GDAL configuration option (--formats, --help-general: as in\n"
    "                        the GDAL utilities)\n"
    "  --version             the version\n"
    "  -h, --help            this text\n"
    "exit status: 0 written, 1 usage, 2 SRC unreadable, 3 SRC refused, 4 DST not written\n";

namespace {

/// Takes an option with a value, given once under one of `names`, its value read by `read` (from
/// the value's text and the name it came under).
template <typename Read>
OptionTaken takeOnce(std::initializer_list<std::string_view> names, std::string_view what,
                     const std::vector<std::string_view>& arguments, std::size_t& at, bool& given,
                     std::string& problem, Read read) {
  // No means that the argument is some other option, so the caller goes on to its next takeOnce.
  // Wrong ends the search with `problem` filled in.
  OptionValue text = optionValue(arguments[at], names, arguments, at);
  if (!text.matched) return OptionTaken::No;
  if (!text.value) {
    problem = std::string(text.name) + " needs " + std::string(what);
    return OptionTaken::Wrong;
  }
  if (given) {
    problem = std::string(text.name) + " is given twice";
    return OptionTaken::Wrong;
  }
  // Set before the value is read, so the flag says that the option appeared, not that its value
  // was good.
  given = true;
  // `read` has to fill in `problem` itself whenever it returns false; nothing here adds a reason.
  return read(*text.value, text.name) ? OptionTaken::Yes : OptionTaken::Wrong;
}

/// A distance above 0 in metres, the value of `option`; nothing and the reason for any other text.
std::optional<double> distanceOfText(std::string_view option, std::string_view text, std::string& problem) {
  double distance = 0;
  // Exponents are taken, so "1e3" is 1000 metres. The whole text must be used up, which refuses
  // "500m", and "inf" parses but fails the finite test below.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), distance);
  bool read = !text.empty() && error == std::errc() && end == text.data() + text.size();
  if (!read || !std::isfinite(distance) || !(distance > 0)) {
    problem = std::string(option) + " " + std::string(text) + ": not a distance in metres above 0";
    return std::nullopt;
  }
  return distance;
}

/// A whole number from 1, the value of `option`; nothing and the reason for any other text.
std::optional<int> countOfText(std::string_view option, std::string_view text, std::string& problem) {
  int count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The empty test comes first because text[0] of an empty view must not be read. "4x" fails for
  // what is left over, "0" by the range below, and a number too large for an int by `error`.
  bool read = !text.empty() && text[0] != '-' && error == std::errc() && end == text.data() + text.size();
  if (!read || count < 1) {
    problem = std::string(option) + " " + std::string(text) + ": not a whole number from 1";
    return std::nullopt;
  }
  return count;
}

}  // namespace

MapCommand parseMapCommand(const std::vector<std::string_view>& arguments) {
  MapCommand command;
  MapRequest& request = command.request;
  bool windGiven = false, roseGiven = false, angleGiven = false, threadsGiven = false, bandGiven = false,
       measureGiven = false, reachGiven = false, northGiven = false,
       maxMemoryGiven = false;
  CommandLine& line = command.line;
  // The lambda captures by reference and fills `request` while the arguments are being read, so a
  // request may be half filled when a later argument is refused.
  line = readCommandLine(arguments, [&](const std::vector<std::string_view>& all, std::size_t& at,
                                        std::string& problem) {
    // A plain switch without a value, so it bypasses takeOnce and may be repeated without harm.
    if (all[at] == "--progress") {
      request.progressLines = true;
      return OptionTaken::Yes;
    }
    OptionTaken taken = takeOnce({"--wind"}, "a direction", all, at, windGiven, problem, [&](auto text, auto) {
      // The wind list's parser writes its own reason into `problem`. The request's winds and notes
      // change only when the whole list was read.
      std::optional<WindList> winds = windListOfText(text, problem);
      if (winds) {
        request.winds = winds->directions;
        request.windNotes = winds->notes;
      }
      return winds.has_value();
    });
    // Anything but No settles this argument, whether taken or wrong. Going on after a Yes would
    // offer the same argument to the options below.
    if (taken != OptionTaken::No) return taken;
    taken = takeOnce({"--rose"}, "a file", all, at, roseGiven, problem, [&](auto text, auto) {
      // An empty value, as a shell makes of an unset variable, is refused here. Otherwise only the
      // name is stored: the rose itself is not opened while parsing.
      if (text.empty()) problem = "--rose needs a file";
      request.rose = std::string(text);
      return !text.empty();
    });
    if (taken != OptionTaken::No) return taken;
    taken = takeOnce({"--measure"}, "a list of measures", all, at, measureGiven, problem, [&](auto text, auto) {
      // A failed list leaves the measures empty, the same state as no --measure at all; the false
      // returned below is what tells the two apart.
      std::optional<std::vector<Measure>> measures = measureListOfText(text, problem);
      request.measures = measures.value_or(std::vector<Measure>{});
      return measures.has_value();
    });
    if (taken != OptionTaken::No) return taken;
    taken = takeOnce({"--reach"}, "a distance", all, at, reachGiven, problem, [&](auto text, auto name) {
      request.reach = distanceOfText(name, text, problem);
      return request.reach.has_value();
    });
    if (taken != OptionTaken::No) return taken;
    taken = takeOnce({"--north"}, "grid or true", all, at, northGiven, problem, [&](auto text, auto name) {
      // Another word leaves request.north unset, and the next line reads that as the failure. This
      // holds because takeOnce lets a value through once, so no earlier --north can have set it.
      if (text == "grid" || text == "true") request.north = text == "grid" ? North::Grid : North::True;
      if (!request.north) problem = std::string(name) + " " + std::string(text) + ": grid or true";
      return request.north.has_value();
    });
    if (taken != OptionTaken::No) return taken;
    taken = takeOnce({"--threads"}, "a number", all, at, threadsGiven, problem, [&](auto text, auto name) {
      // 0 can stand for a failed reading because countOfText never returns less than 1. The band
      // below uses the same convention.
      request.threads = countOfText(name, text, problem).value_or(0);
      return request.threads > 0;
    });
    if (taken != OptionTaken::No) return taken;
    taken = takeOnce({"--max-memory"}, "a size", all, at, maxMemoryGiven, problem, [&](auto text, auto) {
      // memorySizeOfText gives no reason, so the message is made here. A size of "0" is read as 0
      // bytes and accepted, since the test is on the optional and not on its value.
      request.maxMemory = memorySizeOfText(text);
      if (!request.maxMemory) {
        problem = "--max-memory " + std::string(text) + ": not a size such as 8G, 512M or 1000000";
      }
      return request.maxMemory.has_value();
    });
    if (taken != OptionTaken::No) return taken;
    taken = takeOnce({"-b", "--band"}, "a band number", all, at, bandGiven, problem, [&](auto text, auto name) {
      request.band = countOfText(name, text, problem).value_or(0);
      return request.band > 0;
    });
    if (taken != OptionTaken::No) return taken;
    // The last option tried, so its answer is returned as it is: No here means that none of the
    // program's own options matched.
    return takeOnce({"--angle"}, "an angle", all, at, angleGiven, problem, [&](auto text, auto) {
      std::optional<RealNum> angle = inflectionAngleOfText(text, problem);
      request.angle = angle.value_or(RealNum{});
      return angle.has_value();
    });
  });
  // Help, the version or a refusal ends here, before the rules below could complain of options
  // that such a call need not give.
  if (line.action != CommandLine::Run) return command;
  const std::vector<Measure>& measures = request.measures;
  // True only for topex on its own, the form that takes neither winds nor a rose.
  bool topex = measures.size() == 1 && measures[0] == Measure::Topex;
  // On an empty list any_of is false and all_of is true. So without --measure a --reach is
  // refused, and needsAngle has to test for the empty list itself. "depth,angle" both searches
  // upwind and needs --angle, because depth does not search.
  bool searches = std::any_of(measures.begin(), measures.end(), searchesUpwind);
  // The classes, depth and distance come from the surfaces of the inflection angle; the angle and
  // topex need none.
  bool needsAngle = measures.empty() || !std::all_of(measures.begin(), measures.end(), searchesUpwind);
  request.angleGiven = angleGiven;
  // The first rule that fails gives the one message, so the order matters: "--measure topex --wind
  // 0" without --reach hears about --wind first. The later rules also lean on the earlier ones, as
  // a missing wind is tested only once topex is excluded.
  if (windGiven && roseGiven) {
    line.refuse("--wind and --rose exclude each other: --wind gives a band for each direction, --rose one band "
                "for the whole rose");
  } else if (topex && (windGiven || roseGiven)) {
    line.refuse("topex takes no --wind or --rose: it adds the angles of the eight directions N, NE, ... NW");
  } else if (topex && !reachGiven) {
    line.refuse("topex needs --reach: how far upwind each direction looks, in metres");
  } else if (reachGiven && !searches) {
    // "--reach 500 --wind 0 --angle 5" ends here: the default classes do not look upwind by a
    // reach, and silently ignoring it would mislead the user.
    line.refuse("--reach is how far upwind angle and topex look: give it with --measure angle or topex");
  } else if (!topex && !windGiven && !roseGiven) {
    line.refuse("--wind is missing");
  } else if (needsAngle && !angleGiven) {
    line.refuse("--angle is missing");
  } else if (line.twoOperands("SRC", "DST", request.source, request.target)) {
    // Reached only when every rule above holds and both operands were taken, so a refused command
    // never carries output settings over into the request.
    request.output = line.output;
  }
  return command;
}

}  // namespace leemap::tools
