// Whole runs of leemap-map on generated elevation GeoTIFFs (tiled, DEFLATE), timed beside
// gdal_translate copying the same raster like for like: at the same DEFLATE level, decoding and
// encoding on every core, into tiled bytes scaled from the elevations (and into a copy of 16-bit
// integers), so that the copy is the I/O floor of a GDAL tool over the same cells. Each command
// runs once a round, turn about, and the median of the rounds is given with its peak memory, beside
// that of a run on 30 x 30 cells (GDAL's own).
//
//   build/bench/leemap_map_bench [rounds [folder]] [--large] [--sizes N,N...] [--winds-only]
//
// The rasters are 3000 x 3000 cells, of 16-bit integers (which the sweeps take as such) and of
// floats with fractions (which they take as RealNums); --large adds 10000 x 10000 and 20000 x
// 20000 of each, --sizes chooses the sizes. For each raster:
//   - one wind in each quadrant, each also with GDAL_NUM_THREADS=ALL_CPUS in its environment (the
//     setting users give GDAL's own tools), its ratio to the run without it beside it;
//   - the wind climate (unless --winds-only): 16 winds in 16 bands, the floor of those bands (the
//     same bands, already computed, written by the same writer on every core: leemap_band_floor),
//     a rose of 16 lines and the floor of its share band; then one wind, the 16 bands and the rose
//     on 1, 2, 4, 8 threads and every core, each with its speed-up over one thread.
// With a folder, the generated rasters are made and kept there.

#include <gdal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tool_bench.h"

namespace {

namespace fs = std::filesystem;
using namespace leemap::bench;

/// A rose of 16 lines, most of the wind from the south-east.
void writeRose(const fs::path& path) {
  std::ofstream rose(path);
  rose << "direction,weight\n";
  const double weights[16] = {4.5, 2.25, 3, 6.1, 11.3, 14.2, 17.85, 9.4, 5.05, 3.3, 2.2, 1.35, 0.75, 1.1, 0.95, 3.15};
  for (int line = 0; line < 16; ++line) rose << line * 22.5 << "," << weights[line] << "\n";
}

/// The threads of the scaling rows: 1, 2, 4, 8 and every core.
std::vector<unsigned> threadCounts() {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> counts;
  for (unsigned n : {1u, 2u, 4u, 8u}) {
    if (n < cores) counts.push_back(n);
  }
  counts.push_back(cores);
  return counts;
}

struct Setting {
  fs::path folder;
  int rounds = 5;
  std::string map = LEEMAP_MAP_PROGRAM;
  std::string floor = LEEMAP_BAND_FLOOR_PROGRAM;
  bool windsOnly = false;
  long smallPeak = 0;
};

// One wind in each quadrant, both sweeps among them (square cells: the diagonal at 45 degrees),
// with how the grid is turned for it: mirrored left to right, turned through 180 degrees,
// mirrored top to bottom, or as stored.
struct Wind {
  const char* direction;
  const char* what;
};
constexpr Wind Winds[] = {
    {"30", "column sweep, mirrored"},
    {"120", "row sweep, turned"},
    {"210", "column sweep, flipped"},
    {"300", "row sweep, as stored"},
};
constexpr const char* AllCpus = "GDAL_NUM_THREADS=ALL_CPUS";

void benchmark(const Setting& setting, int size, GDALDataType type) {
  std::string typeName = GDALGetDataTypeName(type);
  fs::path source = setting.folder / ("terrain" + std::to_string(size) + typeName + ".tif");
  if (!fs::exists(source)) writeTerrain(source, size, size, 30, type);
  fs::path rose = setting.folder / "rose16.csv";
  writeRose(rose);
  std::string output = (setting.folder / "out.tif").string(), bands = (setting.folder / "bands16.tif").string(),
              shares = (setting.folder / "shares16.tif").string();
  for (const std::string& file : {bands, shares}) fs::remove(file + ".packed");  // the floors' cells of another raster
  auto map = [&](const std::string& label, std::vector<std::string> arguments, std::vector<std::string> environment,
                 const std::string& target) {
    arguments.insert(arguments.begin(), {"-q", "--overwrite", "--angle", "6"});
    arguments.insert(arguments.end(), {source.string(), target});
    return Timed{label, setting.map, arguments, environment};
  };
  const std::vector<std::string> likeForLike = {"-q", "--config", "GDAL_NUM_THREADS", "ALL_CPUS", "-co", "TILED=YES",
                                                "-co", "COMPRESS=DEFLATE", "-co", "ZLEVEL=3", "-co",
                                                "NUM_THREADS=ALL_CPUS"};
  auto translate = [&](const std::string& label, std::vector<std::string> cells) {
    std::vector<std::string> arguments = likeForLike;
    arguments.insert(arguments.end(), cells.begin(), cells.end());
    arguments.insert(arguments.end(), {source.string(), output});
    return Timed{label, "gdal_translate", arguments, {}};
  };
  std::vector<Timed> commands = {
      translate("gdal_translate -ot Byte -scale 0 " + std::string(TerrainTop) + " 0 255 (like for like)",
                {"-ot", "Byte", "-scale", "0", TerrainTop, "0", "255"}),
      translate("gdal_translate -ot Int16 (a copy of 16-bit integers)", {"-ot", "Int16"})};
  for (const Wind& wind : Winds) {
    std::string label = std::string("leemap-map --wind ") + wind.direction + " (" + wind.what + ")";
    commands.push_back(map(label, {"--wind", wind.direction}, {}, output));
    commands.push_back(map("  the same with " + std::string(AllCpus), {"--wind", wind.direction}, {AllCpus}, output));
  }
  std::size_t climate = commands.size();
  std::vector<unsigned> counts = threadCounts();
  if (!setting.windsOnly) {
    commands.push_back(map("leemap-map --wind 0:360:22.5 (16 bands)", {"--wind", "0:360:22.5"}, {}, bands));
    commands.push_back({"their floor (the same bands, already computed, written by the writer)",
                        setting.floor,
                        {bands, output},
                        {},
                        true});
    commands.push_back(map("leemap-map --rose rose16.csv (shares of 16 winds)", {"--rose", rose.string()}, {}, shares));
    commands.push_back({"its floor (the same shares, already computed, written by the writer)",
                        setting.floor,
                        {shares, output},
                        {},
                        true});
    for (unsigned threads : counts) {
      std::string on = " --threads " + std::to_string(threads);
      for (auto [label, winds] :
           {std::pair{"--wind 210", std::vector<std::string>{"--wind", "210"}},
            std::pair{"--wind 0:360:22.5", std::vector<std::string>{"--wind", "0:360:22.5"}},
            std::pair{"--rose rose16.csv", std::vector<std::string>{"--rose", rose.string()}}}) {
        winds.insert(winds.end(), {"--threads", std::to_string(threads)});
        commands.push_back(map(std::string("leemap-map ") + label + on, winds, {}, output));
      }
    }
  }
  runRounds(setting.rounds, commands, setting.folder);
  for (const std::string& file : {output, bands, shares}) {
    for (const char* extra : {"", ".aux.xml", ".packed"}) fs::remove(file + extra);
  }

  std::printf("\n%d x %d %s GeoTIFF (tiled, DEFLATE), median of %d rounds, load %s\n", size, size,
              typeName.c_str(), setting.rounds, loadAverage().c_str());
  std::printf("gdal_translate like for like: %s\n", [&] {
    std::string text;
    for (const std::string& word : likeForLike) text += (text.empty() ? "" : " ") + word;
    return text;
  }().c_str());
  printHeading("ratio");
  double floor = commands.front().median();
  if (commands.front().status != 0) throw std::runtime_error("gdal_translate failed");
  for (std::size_t at = 0; at < climate; ++at) {
    const Timed& command = commands[at];
    // The runs with GDAL_NUM_THREADS beside those without it.
    printRow(command, command.environment.empty() ? floor : commands[at - 1].median());
  }
  std::printf("%-*s %8s %7s %9.1f\n", LabelWidth, "leemap-map on 30 x 30 cells (the memory of GDAL itself)", "", "",
              static_cast<double>(setting.smallPeak) / 1024.0);
  if (climate == commands.size()) return;

  // The climate: each to the fastest run of one wind, the 16 bands also to their floor; then the
  // threads, each to its run on one thread.
  const Timed* one = &commands[2];
  for (std::size_t at = 2; at < climate; at += 2) {
    if (commands[at].median() < one->median()) one = &commands[at];
  }
  std::printf("\nThe wind climate, ratio to the fastest run of one wind (%.3f s)\n", one->median());
  printHeading("ratio");
  const Timed& sixteen = commands[climate];
  const Timed& bandFloor = commands[climate + 1];
  printRow(sixteen, one->median());
  printRow(bandFloor, one->median());
  std::printf("%-*s %8s %7.2f\n", LabelWidth, "  the 16 bands to their floor", "",
              sixteen.median() / bandFloor.median());
  const Timed& roseShares = commands[climate + 2];
  const Timed& roseFloor = commands[climate + 3];
  printRow(roseShares, one->median());
  printRow(roseFloor, one->median());
  std::printf("%-*s %8s %7.2f\n", LabelWidth, "  the rose to its floor", "", roseShares.median() / roseFloor.median());
  std::printf("\nThreads, speed-up over one thread\n");
  printHeading("speed-up");
  std::size_t first = climate + 4;
  for (std::size_t kind = 0; kind < 3; ++kind) {
    double single = commands[first + kind].median();
    for (std::size_t count = 0; count < counts.size(); ++count) {
      const Timed& command = commands[first + count * 3 + kind];
      if (command.status != 0) {
        printRow(command, 1);
        continue;
      }
      std::printf("%-*s %8.3f %7.2f %9.1f\n", LabelWidth, command.label.c_str(), command.median(),
                  single / command.median(), command.peakMiB());
    }
  }
}

std::vector<int> sizesOfText(const std::string& text) {
  std::vector<int> sizes;
  std::stringstream list(text);
  for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::max(30, std::atoi(size.c_str())));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each table's lines as they come
  std::vector<std::string> arguments(argv + 1, argv + argc);
  Setting setting;
  std::vector<int> sizes = {3000};
  std::vector<std::string> positional;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    if (arguments[at] == "--large") {
      sizes = {3000, 10000, 20000};
    } else if (arguments[at] == "--sizes" && at + 1 < arguments.size()) {
      sizes = sizesOfText(arguments[++at]);
    } else if (arguments[at] == "--winds-only") {
      setting.windsOnly = true;
    } else {
      positional.push_back(arguments[at]);
    }
  }
  if (!positional.empty()) setting.rounds = std::max(1, std::atoi(positional[0].c_str()));
  bool keep = positional.size() > 1;
  setting.folder = keep ? fs::path(positional[1])
                        : fs::temp_directory_path() / ("leemap-map-bench-" + std::to_string(getpid()));
  fs::create_directories(setting.folder);
  std::printf("leemap-map: %s\non %u cores\n", setting.map.c_str(), std::thread::hardware_concurrency());

  fs::path small = setting.folder / "terrain30.tif";
  if (!fs::exists(small)) writeTerrain(small, 30, 30, 30, GDT_Int16);
  Measure smallRun = run(setting.map, {"-q", "--overwrite", "--wind", "200", "--angle", "6", small.string(),
                                       (setting.folder / "small.tif").string()},
                         {});
  if (smallRun.status != 0) throw std::runtime_error("leemap-map failed on the small raster");
  setting.smallPeak = smallRun.peakKilobytes;

  for (int size : sizes) {
    for (GDALDataType type : {GDT_Int16, GDT_Float32}) benchmark(setting, size, type);
  }
  if (!keep) fs::remove_all(setting.folder);
  return 0;
}
