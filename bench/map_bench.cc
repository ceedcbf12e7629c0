// Whole runs of leemap-map on a generated elevation GeoTIFF (tiled, DEFLATE), one wind in each
// quadrant, timed beside gdal_translate turning the same raster into a tiled DEFLATE GeoTIFF of
// bytes, the I/O floor of a GDAL tool; and the peak memory of each run beside that of a run on
// a small raster, which is GDAL's own. The rasters hold 16-bit integers, which the sweeps take as
// such, and at 3000 x 3000 also floats with fractions, which they take as RealNums. Then, on the
// rasters of 16-bit integers, the wind climate in the same rounds: 16 winds (a band each) and a
// rose of 16 lines (one band of shares), on every core and on 1 and 2 threads, beside the run of
// one wind.
//
//   build/bench/leemap_map_bench [rounds [folder]] [--large]
//
// The rasters are 3000 x 3000 cells; --large adds 20000 x 20000 cells (best of one round each).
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
void terrainRow(int row, int columns, std::vector<int16_t>& cells) {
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
    cells[static_cast<size_t>(c)] = static_cast<int16_t>(std::clamp(800 + ridge + height[static_cast<size_t>(c)], 0.0, 4000.0));
  }
}

/// An Int16 or Float32 GeoTIFF in UTM zone 33 north, cells of 30 m, tiled and DEFLATE-compressed;
/// the floats have quarters of a metre beside the whole terrain.
void writeTerrainHere(const fs::path& path, int size, GDALDataType type) {
  GDALAllRegister();
  GDALSetCacheMax64(GIntBig{512} << 20);
  const char* options[] = {"TILED=YES", "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER", nullptr};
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
  std::vector<int16_t> cells(static_cast<size_t>(size));
  std::vector<float> floats(static_cast<size_t>(size));
  for (int row = 0; row < size; ++row) {
    terrainRow(row, size, cells);
    CPLErr written = CE_None;
    if (type == GDT_Float32) {
      for (int c = 0; c < size; ++c) {
        floats[static_cast<size_t>(c)] = cells[static_cast<size_t>(c)] + 0.25f * static_cast<float>((row + c) % 4);
      }
      written = GDALRasterIO(band, GF_Write, 0, row, size, 1, floats.data(), size, 1, GDT_Float32, 0, 0);
    } else {
      written = GDALRasterIO(band, GF_Write, 0, row, size, 1, cells.data(), size, 1, GDT_Int16, 0, 0);
    }
    if (written != CE_None) throw std::runtime_error("cannot write " + path.string());
  }
  GDALClose(dataset);
}

/// The same, made by a child process, so that this process stays small: a child started for a
/// run counts the memory it shares with its parent until it starts the program.
void writeTerrain(const fs::path& path, int size, GDALDataType type = GDT_Int16) {
  pid_t maker = fork();
  if (maker == 0) {
    try {
      writeTerrainHere(path, size, type);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      _exit(1);
    }
    _exit(0);
  }
  int made = 0;
  waitpid(maker, &made, 0);
  if (!WIFEXITED(made) || WEXITSTATUS(made) != 0) throw std::runtime_error("cannot make " + path.string());
}

struct Measure {
  double seconds = 0;
  long peakKilobytes = 0;
  int status = 0;
};

/// Runs a program with its arguments, standard output and error to /dev/null.
Measure run(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + program + ": " + std::strerror(spawned));
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

/// A command of the benchmark and the best of its runs (the least disturbed by the rest of the
/// machine).
struct Timed {
  std::string label;
  std::string program;
  std::vector<std::string> arguments;
  Measure best{1e30, 0, 0};
};

/// Runs every command once a round, so that a busy spell of the machine falls on all of them alike.
void runRounds(int repetitions, std::vector<Timed>& commands) {
  for (int round = 0; round < repetitions; ++round) {
    for (Timed& command : commands) {
      if (command.best.status != 0) continue;
      Measure measure = run(command.program, command.arguments);
      if (measure.status != 0 || measure.seconds < command.best.seconds) command.best = measure;
    }
  }
}

struct Wind {
  const char* direction;
  const char* what;
};

// One wind in each quadrant, both sweeps among them (square cells: the diagonal at 45 degrees),
// with how the grid is turned for it: mirrored left to right, turned through 180 degrees,
// mirrored top to bottom, or as stored.
constexpr Wind Winds[] = {
    {"30", "0-90: mirrored, column sweep"},
    {"120", "90-180: turned, row sweep"},
    {"210", "180-270: flipped, column sweep"},
    {"300", "270-360: as stored, row sweep"},
};

/// A rose of 16 lines, most of the wind from the south-east.
void writeRose(const fs::path& path) {
  std::ofstream rose(path);
  rose << "direction,weight\n";
  const double weights[16] = {4.5, 2.25, 3, 6.1, 11.3, 14.2, 17.85, 9.4, 5.05, 3.3, 2.2, 1.35, 0.75, 1.1, 0.95, 3.15};
  for (int line = 0; line < 16; ++line) rose << line * 22.5 << "," << weights[line] << "\n";
}

void printRow(const Timed& command, const Measure& baseline) {
  if (command.best.status != 0) {
    std::printf("%-66s refused (exit status %d)\n", command.label.c_str(), command.best.status);
    return;
  }
  std::printf("%-66s %8.3f %6.2f %9.1f\n", command.label.c_str(), command.best.seconds,
              command.best.seconds / baseline.seconds, command.best.peakKilobytes / 1024.0);
}

void benchmark(const fs::path& folder, int size, int repetitions, const std::string& map, long smallPeak,
               GDALDataType type = GDT_Int16) {
  std::string typeName = GDALGetDataTypeName(type);
  fs::path source = folder / ("terrain" + std::to_string(size) + (type == GDT_Int16 ? "" : typeName) + ".tif");
  if (!fs::exists(source)) writeTerrain(source, size, type);
  fs::path rose = folder / "rose16.csv";
  writeRose(rose);
  std::string output = (folder / "out.tif").string();
  std::vector<Timed> commands = {{"gdal_translate -q -ot Byte -co TILED=YES -co COMPRESS=DEFLATE", "gdal_translate",
                                  {"-q", "-ot", "Byte", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE", source.string(),
                                   output}}};
  for (const Wind& wind : Winds) {
    commands.push_back({std::string("leemap-map --wind ") + wind.direction + " (" + wind.what + ")", map,
                        {"-q", "--overwrite", "--wind", wind.direction, "--angle", "6", source.string(), output}});
  }
  std::size_t climate = commands.size();
  for (const char* threads : {"", "1", "2"}) {
    if (type != GDT_Int16) break;
    std::string on = *threads == 0 ? "" : std::string(" --threads ") + threads;
    for (const auto& [label, winds] : {std::pair{"--wind 0:360:22.5 (16 bands)", std::vector<std::string>{"--wind", "0:360:22.5"}},
                                       std::pair{"--rose rose16.csv (shares of 16 winds)",
                                                 std::vector<std::string>{"--rose", rose.string()}}}) {
      std::vector<std::string> arguments = {"-q", "--overwrite", "--angle", "6"};
      arguments.insert(arguments.end(), winds.begin(), winds.end());
      if (*threads != 0) arguments.insert(arguments.end(), {"--threads", threads});
      arguments.insert(arguments.end(), {source.string(), output});
      commands.push_back({std::string("leemap-map ") + label + on, map, arguments});
    }
  }
  runRounds(repetitions, commands);
  fs::remove(output);
  fs::remove(output + ".aux.xml");

  std::printf("\n%d x %d %s GeoTIFF (tiled, DEFLATE), best of %d rounds\n", size, size, typeName.c_str(),
              repetitions);
  std::printf("%-66s %8s %6s %9s\n", "", "seconds", "ratio", "peak MiB");
  const Measure& floor = commands.front().best;
  if (floor.status != 0) throw std::runtime_error("gdal_translate failed");
  for (std::size_t command = 0; command < climate; ++command) printRow(commands[command], floor);
  std::printf("%-66s %8s %6s %9.1f\n", "leemap-map on 30 x 30 cells (the memory of GDAL itself)", "", "",
              smallPeak / 1024.0);
  if (climate == commands.size()) return;

  // The ratio to the fastest run of one wind.
  const Timed* one = &commands[1];
  for (std::size_t command = 1; command < climate; ++command) {
    if (commands[command].best.seconds < one->best.seconds) one = &commands[command];
  }
  std::printf("\nThe wind climate on %u cores, ratio to the fastest run of one wind\n", std::thread::hardware_concurrency());
  std::printf("%-66s %8s %6s %9s\n", "", "seconds", "ratio", "peak MiB");
  printRow(*one, one->best);
  for (std::size_t command = climate; command < commands.size(); ++command) printRow(commands[command], one->best);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  bool large = std::erase(arguments, "--large") > 0;
  int repetitions = !arguments.empty() ? std::max(1, std::atoi(arguments[0].c_str())) : 5;
  bool keep = arguments.size() > 1;
  fs::path folder = keep ? fs::path(arguments[1]) : fs::temp_directory_path() / ("leemap-map-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::string map = LEEMAP_MAP_PROGRAM;
  std::printf("leemap-map: %s\n", map.c_str());

  fs::path small = folder / "terrain30.tif";
  writeTerrain(small, 30);
  std::vector<Timed> smallRun = {{"", map, {"-q", "--overwrite", "--wind", "200", "--angle", "6", small.string(),
                                            (folder / "small.tif").string()}}};
  runRounds(1, smallRun);
  if (smallRun.front().best.status != 0) throw std::runtime_error("leemap-map failed on the small raster");
  long smallPeak = smallRun.front().best.peakKilobytes;

  benchmark(folder, 3000, repetitions, map, smallPeak);
  benchmark(folder, 3000, repetitions, map, smallPeak, GDT_Float32);
  if (large) benchmark(folder, 20000, 1, map, smallPeak);
  if (!keep) fs::remove_all(folder);
  return 0;
}
