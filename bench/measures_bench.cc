// Whole runs of leemap-map's shelter measures beside class runs of the same wind in the same
// rounds, each command once a round, turn about, the median of the rounds with its peak memory:
//
//   build/bench/leemap_measures_bench [rounds [folder]] [--large] [--models DEM_FOLDER] [--no-peer]
//
//   - depth and distance beside the classes, a wind in each quadrant, on generated 3000 x 3000
//     terrain of 16-bit integers on 30 m cells (--large: and one wind on 20000 x 20000);
//   - the angle within a reach of 100 cells and without a reach, a wind in each quadrant, on the
//     real models of DEM_FOLDER (folders of Idrisi pairs: NAME.img and NAME.doc), made GeoTIFFs;
//   - the worst case of the search without a reach: planes that rise upwind, of whole elevations
//     and of floats, a wind in each quadrant;
//   - TOPEX with a reach of 2500 m on generated 7084 x 5882 terrain of 5 m cells, on every core,
//     beside one class run of the same raster;
//   - TOPEX beside the ray marching of GRASS's r.horizon for the same eight directions and reach on
//     3000 x 3000 cells (once: it runs for minutes), where GRASS is installed (`grass`, Debian's
//     grass-core), else skipped with a note; --no-peer skips it.
// With a folder, the generated rasters are made and kept there.

#include <gdal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tool_bench.h"

namespace {

namespace fs = std::filesystem;
using namespace leemap::bench;

struct Setting {
  fs::path folder;
  int rounds = 5;
  std::string map = LEEMAP_MAP_PROGRAM;
  bool large = false;
  bool peer = true;
  fs::path models;  // of the real models; none: their table is skipped
};

constexpr const char* Quadrants[] = {"30", "120", "210", "300"};

/// A run of leemap-map on `source` into the folder's out.tif.
Timed mapRun(const Setting& setting, const std::string& label, std::vector<std::string> arguments,
             const fs::path& source) {
  arguments.insert(arguments.begin(), {"-q", "--overwrite"});
  arguments.insert(arguments.end(), {source.string(), (setting.folder / "out.tif").string()});
  return Timed{label, setting.map, arguments, {}};
}

/// Prints each command after the first of each group of `group` as a multiple of the group's first.
void printGroups(const std::vector<Timed>& commands, std::size_t group, const char* ratioName) {
  printHeading(ratioName);
  for (std::size_t at = 0; at < commands.size(); ++at) {
    printRow(commands[at], commands[at - at % group].median());
  }
}

void printTitle(const std::string& title, const Setting& setting) {
  std::printf("\n%s, median of %d rounds, load %s\n", title.c_str(), setting.rounds, loadAverage().c_str());
}

// ---------------------------------------------------------------------------------------------

void depthAndDistance(const Setting& setting) {
  std::vector<std::pair<int, std::vector<const char*>>> sizes = {{3000, {std::begin(Quadrants), std::end(Quadrants)}}};
  if (setting.large) sizes.push_back({20000, {"210"}});
  for (const auto& [size, winds] : sizes) {
    fs::path source = setting.folder / ("terrain" + std::to_string(size) + ".tif");
    if (!fs::exists(source)) writeTerrain(source, size, size, 30, GDT_Int16);
    std::vector<Timed> commands;
    for (const char* wind : winds) {
      std::string w = wind;
      commands.push_back(mapRun(setting, "leemap-map --wind " + w + " (classes)", {"--wind", w, "--angle", "6"}, source));
      commands.push_back(mapRun(setting, "leemap-map --measure depth,distance --wind " + w,
                                {"--measure", "depth,distance", "--wind", w, "--angle", "6"}, source));
    }
    Setting rounds = setting;
    rounds.rounds = size > 3000 ? 1 : setting.rounds;  // a large raster once
    runRounds(rounds.rounds, commands, setting.folder);
    printTitle("Depth and distance, " + std::to_string(size) + " x " + std::to_string(size) +
                   " Int16 (30 m cells), ratio to the class run of the same wind",
               rounds);
    printGroups(commands, 2, "ratio");
  }
}

// ---------------------------------------------------------------------------------------------

/// A model's documentation file by label, its lines parted at " : " (CR LF lines).
std::map<std::string, std::string> documentation(const fs::path& doc) {
  std::map<std::string, std::string> items;
  std::ifstream in(doc, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string label = line.substr(0, colon), value = line.substr(colon + 1);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    value.erase(0, value.find_first_not_of(' '));
    items[label] = value;
  }
  return items;
}

/// The model NAME of the folder as a tiled, DEFLATE-compressed GeoTIFF in its coordinate system,
/// through an ENVI header beside a copy of its image; nothing where its system is unknown here.
std::optional<fs::path> modelTiff(const Setting& setting, const fs::path& folder) {
  std::string name = folder.filename().string();
  std::map<std::string, std::string> doc = documentation(folder / (name + ".doc"));
  static const std::map<std::string, std::string> systems = {
      {"lat/long", "EPSG:4326"}, {"utm-25s", "EPSG:32725"}, {"utm-19n", "EPSG:32619"}};
  auto system = systems.find(doc["ref. system"]);
  if (system == systems.end() || !fs::exists(folder / (name + ".img"))) return std::nullopt;
  fs::path tiff = setting.folder / (name + ".tif");
  if (fs::exists(tiff)) return tiff;
  fs::path image = setting.folder / (name + ".raw");
  fs::copy_file(folder / (name + ".img"), image, fs::copy_options::overwrite_existing);
  std::ofstream(setting.folder / (name + ".hdr")) << "ENVI\nsamples = " << doc["columns"] << "\nlines = " << doc["rows"]
                                                  << "\nbands = 1\nheader offset = 0\ndata type = 2\n"
                                                     "interleave = bsq\nbyte order = 0\n";
  std::vector<std::string> arguments = {"-q", "-of", "GTiff", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE",
                                        "-a_srs", system->second, "-a_ullr", doc["min. X"], doc["max. Y"],
                                        doc["max. X"], doc["min. Y"]};
  if (doc["flag value"] != "none" && !doc["flag value"].empty()) {
    arguments.insert(arguments.end(), {"-a_nodata", doc["flag value"]});
  }
  arguments.insert(arguments.end(), {image.string(), tiff.string()});
  if (run("gdal_translate", arguments, {}).status != 0) throw std::runtime_error("cannot make " + tiff.string());
  fs::remove(image);
  fs::remove(setting.folder / (name + ".hdr"));
  return tiff;
}

/// The width of a model's cells in metres, from its documentation (degrees at its mid-latitude).
double cellMetres(const fs::path& folder) {
  std::string name = folder.filename().string();
  std::map<std::string, std::string> doc = documentation(folder / (name + ".doc"));
  double width = (std::stod(doc["max. X"]) - std::stod(doc["min. X"])) / std::stod(doc["columns"]);
  if (doc["ref. system"] != "lat/long") return width;
  double latitude = (std::stod(doc["max. Y"]) + std::stod(doc["min. Y"])) / 2;
  return width * 111195 * std::cos(latitude * 3.14159265358979 / 180);
}

void realModels(const Setting& setting) {
  if (!fs::is_directory(setting.models)) {
    std::printf("\nThe angle on real models: no folder of them (--models DEM_FOLDER), skipped\n");
    return;
  }
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(setting.models)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  std::vector<Timed> commands;
  for (const fs::path& folder : folders) {
    std::optional<fs::path> tiff = modelTiff(setting, folder);
    if (!tiff) continue;
    std::string name = folder.filename().string();
    char reach[32];
    std::snprintf(reach, sizeof reach, "%.0f", 100 * cellMetres(folder));
    for (const char* wind : Quadrants) {
      std::string w = wind;
      commands.push_back(mapRun(setting, name + " --wind " + w + " (classes)", {"--wind", w, "--angle", "6"}, *tiff));
      commands.push_back(mapRun(setting, "  --measure angle --reach " + std::string(reach) + " (100 cells)",
                                {"--measure", "angle", "--reach", reach, "--wind", w}, *tiff));
      commands.push_back(mapRun(setting, "  --measure angle (every cell upwind)", {"--measure", "angle", "--wind", w},
                                *tiff));
    }
  }
  runRounds(setting.rounds, commands, setting.folder);
  printTitle("The angle on the real models of " + setting.models.string() + ", ratio to the class run of the same wind",
             setting);
  printGroups(commands, 3, "ratio");
}

// ---------------------------------------------------------------------------------------------

/// A plane of 3000 x 3000 cells of 30 m that rises by `slope` along the direction the wind comes
/// from, rounded to whole elevations or not.
fs::path risingPlane(const Setting& setting, double wind, bool whole) {
  char name[64];
  std::snprintf(name, sizeof name, "plane%g%s.tif", wind, whole ? "Int16" : "Float32");
  fs::path path = setting.folder / name;
  if (fs::exists(path)) return path;
  constexpr int Size = 3000;
  constexpr double Slope = 0.1;
  GDALAllRegister();
  const char* options[] = {"TILED=YES", "COMPRESS=DEFLATE", nullptr};
  GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), Size, Size, 1,
                                    whole ? GDT_Int16 : GDT_Float32, const_cast<char**>(options));
  if (dataset == nullptr) throw std::runtime_error("cannot create " + path.string());
  double transform[6] = {300000, 30, 0, 5000000 + 30.0 * Size, 0, -30};
  GDALSetGeoTransform(dataset, transform);
  double east = std::sin(wind * 3.14159265358979 / 180), north = std::cos(wind * 3.14159265358979 / 180);
  std::vector<float> row(Size);
  for (int r = 0; r < Size; ++r) {
    for (int c = 0; c < Size; ++c) {
      // The distance towards where the wind comes from, from the raster's centre.
      double upwind = ((c - Size / 2) * east + (Size / 2 - r) * north) * 30;
      double height = 1500 + Slope * upwind;
      row[static_cast<size_t>(c)] = static_cast<float>(whole ? std::round(height) : height);
    }
    if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, r, Size, 1, row.data(), Size, 1, GDT_Float32, 0, 0) !=
        CE_None) {
      throw std::runtime_error("cannot write " + path.string());
    }
  }
  GDALClose(dataset);
  return path;
}

void planes(const Setting& setting) {
  std::vector<Timed> commands;
  for (bool whole : {true, false}) {
    for (const char* wind : Quadrants) {
      fs::path plane = risingPlane(setting, std::atof(wind), whole);
      std::string w = wind, kind = whole ? "Int16" : "Float32";
      commands.push_back(mapRun(setting, kind + " plane rising towards " + w + ": --wind " + w + " (classes)",
                                {"--wind", w, "--angle", "6"}, plane));
      commands.push_back(mapRun(setting, "  --measure angle (every cell upwind)", {"--measure", "angle", "--wind", w},
                                plane));
    }
  }
  runRounds(setting.rounds, commands, setting.folder);
  printTitle("The worst case of the search without a reach: 3000 x 3000 planes rising upwind at 1 in 10, ratio to "
             "the class run",
             setting);
  printGroups(commands, 2, "ratio");
}

// ---------------------------------------------------------------------------------------------

void topex(const Setting& setting) {
  fs::path source = setting.folder / "terrain7084x5882.tif";
  if (!fs::exists(source)) writeTerrain(source, 7084, 5882, 5, GDT_Int16);
  std::vector<Timed> commands = {
      mapRun(setting, "leemap-map --wind 210 (classes, one run)", {"--wind", "210", "--angle", "6"}, source),
      mapRun(setting, "leemap-map --measure topex --reach 2500", {"--measure", "topex", "--reach", "2500"}, source)};
  runRounds(std::min(setting.rounds, 3), commands, setting.folder);
  printTitle("TOPEX, 7084 x 5882 Int16 of 5 m cells on " + std::to_string(std::thread::hardware_concurrency()) +
                 " cores, ratio to one class run",
             setting);
  printGroups(commands, 2, "ratio");
}

/// Seconds of r.horizon for the eight directions within `reach` m of the GeoTIFF, in a GRASS
/// location of its own made for the run (the import of the raster and the setting of the region
/// left out); nothing where GRASS cannot run.
std::optional<double> horizonSeconds(const Setting& setting, const fs::path& source, int reach) {
  fs::path script = setting.folder / "horizon.sh", seconds = setting.folder / "horizon.txt";
  std::ofstream(script) << "set -e\nr.in.gdal -o --quiet input=" << source.string() << " output=dem\n"
                        << "g.region raster=dem\nstart=$(date +%s.%N)\n"
                        << "r.horizon --quiet elevation=dem step=45 maxdistance=" << reach << " output=horizon\n"
                        << "echo \"$(date +%s.%N) - $start\" | bc > " << seconds.string() << "\n";
  fs::remove(seconds);
  Measure ran = run("grass", {"--tmp-location", "EPSG:32633", "--exec", "bash", script.string()}, {});
  double taken = 0;
  std::ifstream in(seconds);
  if (ran.status != 0 || !(in >> taken)) return std::nullopt;
  return taken;
}

void peer(const Setting& setting) {
  fs::path source = setting.folder / "terrain3000.tif";
  if (!fs::exists(source)) writeTerrain(source, 3000, 3000, 30, GDT_Int16);
  std::printf("\nTOPEX beside GRASS's r.horizon for the same eight directions within 2500 m, 3000 x 3000 Int16 of "
              "30 m cells, once, load %s\n",
              loadAverage().c_str());
  std::optional<double> horizon = horizonSeconds(setting, source, 2500);
  if (!horizon) {
    std::printf("r.horizon: GRASS cannot run here (Debian's grass-core), skipped\n");
    return;
  }
  std::vector<Timed> commands = {
      mapRun(setting, "leemap-map --measure topex --reach 2500", {"--measure", "topex", "--reach", "2500"}, source)};
  runRounds(1, commands, setting.folder);
  printHeading("times");
  std::printf("%-*s %8.3f %7s\n", LabelWidth, "r.horizon elevation=dem step=45 maxdistance=2500 (8 directions)",
              *horizon, "");
  std::printf("%-*s %8.3f %7.1f %9.1f\n", LabelWidth, commands[0].label.c_str(), commands[0].median(),
              *horizon / commands[0].median(), commands[0].peakMiB());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each table's lines as they come
  std::vector<std::string> arguments(argv + 1, argv + argc);
  Setting setting;
  std::vector<std::string> positional;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    if (arguments[at] == "--large") {
      setting.large = true;
    } else if (arguments[at] == "--no-peer") {
      setting.peer = false;
    } else if (arguments[at] == "--models" && at + 1 < arguments.size()) {
      setting.models = arguments[++at];
    } else {
      positional.push_back(arguments[at]);
    }
  }
  if (!positional.empty()) setting.rounds = std::max(1, std::atoi(positional[0].c_str()));
  bool keep = positional.size() > 1;
  setting.folder = keep ? fs::path(positional[1])
                        : fs::temp_directory_path() / ("leemap-measures-bench-" + std::to_string(getpid()));
  fs::create_directories(setting.folder);
  std::printf("leemap-map: %s\non %u cores\n", setting.map.c_str(), std::thread::hardware_concurrency());
  depthAndDistance(setting);
  realModels(setting);
  planes(setting);
  topex(setting);
  if (setting.peer) peer(setting);
  if (!keep) fs::remove_all(setting.folder);
  return 0;
}
