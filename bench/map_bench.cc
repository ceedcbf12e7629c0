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
//     same bands, already computed, written by the same writer on every core: leemap_band_floor)
//     and a rose of 16 lines; then one wind, the 16 bands and the rose on 1, 2, 4, 8 threads and
//     every core, each with its speed-up over one thread.
// With a folder, the generated rasters are made and kept there.

#include <fcntl.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// A value from -1 to 1 for a lattice point of one octave, from a hash of its place.
double latticeValue(int64_t row, int64_t column, uint32_t octave) {
  uint64_t h = static_cast<uint64_t>(row) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(column) * 0xC2B2AE3D27D4EB4Fu ^
               (uint64_t{octave} << 32);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53u;
  h ^= h >> 33;
  return static_cast<double>(h >> 11) * 0x1p-52 - 1;
}

/// One row of fractal terrain: octaves of smoothly interpolated lattices from 512 cells to 2, with
/// a ridge across the raster; worked out row by row, so that any size fits in memory, each
/// lattice point of the row's two lattice rows once.
void terrainRow(int row, int columns, int16_t* cells) {
  std::vector<double> height(static_cast<size_t>(columns), 0.0);
  std::vector<double> top, bottom;
  double amplitude = 900;
  uint32_t octave = 0;
  for (int cell = 512; cell >= 2; cell /= 2, amplitude *= 0.5, ++octave) {
    double y = static_cast<double>(row) / cell;
    int64_t r0 = static_cast<int64_t>(y);
    double fy = y - static_cast<double>(r0);
    fy = fy * fy * (3 - 2 * fy);
    auto points = static_cast<size_t>(columns / cell + 2);
    top.resize(points);
    bottom.resize(points);
    for (size_t c0 = 0; c0 < points; ++c0) {
      top[c0] = latticeValue(r0, static_cast<int64_t>(c0), octave);
      bottom[c0] = latticeValue(r0 + 1, static_cast<int64_t>(c0), octave);
    }
    for (int c = 0; c < columns; ++c) {
      double x = static_cast<double>(c) / cell;
      auto c0 = static_cast<size_t>(x);
      double fx = x - static_cast<double>(c0);
      fx = fx * fx * (3 - 2 * fx);
      double upper = top[c0] * (1 - fx) + top[c0 + 1] * fx;
      double lower = bottom[c0] * (1 - fx) + bottom[c0 + 1] * fx;
      height[static_cast<size_t>(c)] += amplitude * (upper * (1 - fy) + lower * fy);
    }
  }
  for (int c = 0; c < columns; ++c) {
    double ridge = 600 * std::exp(-std::pow((c - 0.4 * columns - 0.2 * row) / (0.08 * columns), 2));
    cells[c] = static_cast<int16_t>(std::clamp(800 + ridge + height[static_cast<size_t>(c)], 0.0, 4000.0));
  }
}

/// The highest elevation of the terrain, which the like-for-like copy scales to 255.
constexpr const char* TerrainTop = "4000";

/// An Int16 or Float32 GeoTIFF in UTM zone 33 north, cells of 30 m, tiled and DEFLATE-compressed;
/// the floats have quarters of a metre beside the whole terrain. The rows are worked out on every
/// core, a band of them at a time, and written in order.
void writeTerrainHere(const fs::path& path, int size, GDALDataType type) {
  GDALAllRegister();
  GDALSetCacheMax64(GIntBig{512} << 20);
  const char* options[] = {"TILED=YES", "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER", "NUM_THREADS=ALL_CPUS", nullptr};
  GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), size, size, 1, type,
                                    const_cast<char**>(options));
  if (dataset == nullptr) throw std::runtime_error("cannot create " + path.string());
  double transform[6] = {300000, 30, 0, 5000000 + 30.0 * size, 0, -30};
  GDALSetGeoTransform(dataset, transform);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32633);
  GDALSetSpatialRef(dataset, srs);
  OSRDestroySpatialReference(srs);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  constexpr int BandRows = 256;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  auto columns = static_cast<size_t>(size);
  std::vector<int16_t> cells(BandRows * columns);
  std::vector<float> floats(BandRows * columns);
  for (int first = 0; first < size; first += BandRows) {
    int rows = std::min(BandRows, size - first);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        for (int r = static_cast<int>(t); r < rows; r += static_cast<int>(threads)) {
          int16_t* row = cells.data() + static_cast<size_t>(r) * columns;
          terrainRow(first + r, size, row);
          for (int c = 0; c < size; ++c) {
            floats[static_cast<size_t>(r) * columns + static_cast<size_t>(c)] =
                row[c] + 0.25f * static_cast<float>((first + r + c) % 4);
          }
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    CPLErr written = type == GDT_Float32
                         ? GDALRasterIO(band, GF_Write, 0, first, size, rows, floats.data(), size, rows, GDT_Float32, 0, 0)
                         : GDALRasterIO(band, GF_Write, 0, first, size, rows, cells.data(), size, rows, GDT_Int16, 0, 0);
    if (written != CE_None) throw std::runtime_error("cannot write " + path.string());
  }
  GDALClose(dataset);
}

/// The same, made by a child process, so that this process stays small: a child started for a
/// run counts the memory it shares with its parent until it starts the program.
void writeTerrain(const fs::path& path, int size, GDALDataType type) {
  fs::path part = path.string() + ".part";
  pid_t maker = fork();
  if (maker == 0) {
    try {
      writeTerrainHere(part, size, type);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      _exit(1);
    }
    _exit(0);
  }
  int made = 0;
  waitpid(maker, &made, 0);
  if (!WIFEXITED(made) || WEXITSTATUS(made) != 0) throw std::runtime_error("cannot make " + path.string());
  fs::rename(part, path);
}

struct Measure {
  double seconds = 0;
  long peakKilobytes = 0;
  int status = 0;
};

/// Runs a program with its arguments and the extra environment variables (NAME=VALUE), standard
/// output to `output` (or /dev/null) and standard error to /dev/null.
Measure run(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const std::string& output = "/dev/null") {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + program + ": " + std::strerror(spawned));
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

/// A command of the benchmark and its runs. A command that reports its own seconds on its standard
/// output (the floor of the bands, which leaves out its reading of the bands) is timed by them.
struct Timed {
  std::string label;
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  bool reportsSeconds = false;
  std::vector<Measure> runs = {};
  int status = 0;

  double median() const {
    std::vector<double> seconds;
    for (const Measure& measure : runs) seconds.push_back(measure.seconds);
    std::sort(seconds.begin(), seconds.end());
    if (seconds.empty()) return 0;
    std::size_t middle = seconds.size() / 2;
    return seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
  }
  double peakMiB() const {
    long peak = 0;
    for (const Measure& measure : runs) peak = std::max(peak, measure.peakKilobytes);
    return static_cast<double>(peak) / 1024.0;
  }
};

/// Runs every command once a round, in the order given, so that a busy spell of the machine falls
/// on all of them alike.
void runRounds(int rounds, std::vector<Timed>& commands, const fs::path& folder) {
  std::string report = (folder / "seconds.txt").string();
  for (int round = 0; round < rounds; ++round) {
    for (Timed& command : commands) {
      if (command.status != 0) continue;
      Measure measure = run(command.program, command.arguments, command.environment,
                            command.reportsSeconds ? report : "/dev/null");
      if (measure.status != 0) {
        command.status = measure.status;
        continue;
      }
      if (command.reportsSeconds) {
        std::ifstream seconds(report);
        seconds >> measure.seconds;
      }
      command.runs.push_back(measure);
    }
  }
}

/// A rose of 16 lines, most of the wind from the south-east.
void writeRose(const fs::path& path) {
  std::ofstream rose(path);
  rose << "direction,weight\n";
  const double weights[16] = {4.5, 2.25, 3, 6.1, 11.3, 14.2, 17.85, 9.4, 5.05, 3.3, 2.2, 1.35, 0.75, 1.1, 0.95, 3.15};
  for (int line = 0; line < 16; ++line) rose << line * 22.5 << "," << weights[line] << "\n";
}

constexpr int LabelWidth = 72;

void printHeading(const char* ratioName) {
  std::printf("%-*s %8s %7s %9s\n", LabelWidth, "", "seconds", ratioName, "peak MiB");
}

void printRow(const Timed& command, double baseline) {
  if (command.status != 0) {
    std::printf("%-*s refused (exit status %d)\n", LabelWidth, command.label.c_str(), command.status);
    return;
  }
  std::printf("%-*s %8.3f %7.2f %9.1f\n", LabelWidth, command.label.c_str(), command.median(),
              command.median() / baseline, command.peakMiB());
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
  if (!fs::exists(source)) writeTerrain(source, size, type);
  fs::path rose = setting.folder / "rose16.csv";
  writeRose(rose);
  std::string output = (setting.folder / "out.tif").string(), bands = (setting.folder / "bands16.tif").string();
  fs::remove(bands + ".packed");  // the floor's classes of another raster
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
    commands.push_back(map("leemap-map --rose rose16.csv (shares of 16 winds)", {"--rose", rose.string()}, {}, output));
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
  for (const std::string& file : {output, bands}) {
    for (const char* extra : {"", ".aux.xml", ".packed"}) fs::remove(file + extra);
  }

  std::printf("\n%d x %d %s GeoTIFF (tiled, DEFLATE), median of %d rounds, load %s\n", size, size,
              typeName.c_str(), setting.rounds, [] {
                std::ifstream load("/proc/loadavg");
                std::string one;
                load >> one;
                return one;
              }().c_str());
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
  printRow(commands[climate + 2], one->median());
  std::printf("\nThreads, speed-up over one thread\n");
  printHeading("speed-up");
  std::size_t first = climate + 3;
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
  if (!fs::exists(small)) writeTerrain(small, 30, GDT_Int16);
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
