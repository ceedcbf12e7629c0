/*
 * Makes an artificial elevation raster and times command lines on the wall clock, with their peak
 * memory. writeTerrain forks a child that fills a GeoTIFF band by band from terrainRow, whose
 * heights depend on nothing but row, column and width, so threads may compute rows in any order.
 * runRounds passes each command through run and collects the results in its Timed entry, from
 * which printRow derives median, ratio and peak. A nonzero status stored in an entry takes that
 * command out of later rounds and turns its row into a refusal.
 */
#include "tool_bench.h"

#include <fcntl.h>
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
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace leemap::bench {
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
  // The top 53 bits fit a double exactly; scaled by 2^-52 they lie in 0 to just under 2, so the
  // result can be -1 but never 1.
  return static_cast<double>(h >> 11) * 0x1p-52 - 1;
}

}  // namespace

// Sums nine octaves of smoothed lattice noise, with spacings from 512 cells down to 2 and the
// amplitude halved each time from 900, then adds a base height and a slanting ridge.
void terrainRow(int row, int columns, int16_t* cells) {
  std::vector<double> height(static_cast<size_t>(columns), 0.0);
  std::vector<double> top, bottom;
  double amplitude = 900;
  uint32_t octave = 0;
  for (int cell = 512; cell >= 2; cell /= 2, amplitude *= 0.5, ++octave) {
    double y = static_cast<double>(row) / cell;
    int64_t r0 = static_cast<int64_t>(y);
    double fy = y - static_cast<double>(r0);
    // Flattens the slope to zero at lattice lines, so that neighbouring patches meet without a
    // crease: 0.25 becomes 0.15625, while 0, 0.5 and 1 stay.
    fy = fy * fy * (3 - 2 * fy);
    // The last column also needs the lattice point to its right: with 1025 columns and a spacing
    // of 512, column 1024 reads points 2 and 3, so 4 are needed.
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
    // The crest moves one column right every five rows: with 1000 columns it is at column 400 in
    // row 0 and at 420 in row 100. At 80 columns from it, the ridge has dropped from 600 to about
    // 221.
    double ridge = 600 * std::exp(-std::pow((c - 0.4 * columns - 0.2 * row) / (0.08 * columns), 2));
    // The noise can outweigh the base of 800, so low ground is cut off at 0; the bounds also keep
    // the cast within int16_t.
    cells[c] = static_cast<int16_t>(std::clamp(800 + ridge + height[static_cast<size_t>(c)], 0.0, 4000.0));
  }
}


namespace {

/// The terrain written in the process itself (see writeTerrain). The rows are worked out on every
/// core, a band of them at a time, and written in order.
void writeTerrainHere(const fs::path& path, int columns, int rows, double cellSize, GDALDataType type) {
  GDALAllRegister();
  GDALSetCacheMax64(GIntBig{512} << 20);
  const char* options[] = {"TILED=YES", "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER", "NUM_THREADS=ALL_CPUS", nullptr};
  GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), columns, rows, 1, type,
                                    const_cast<char**>(options));
  if (dataset == nullptr) throw std::runtime_error("cannot create " + path.string());
  // The origin is the upper left corner and the row step is negative, so row 0 is the northernmost
  // and the lower edge stays at 5000000 for any number of rows.
  double transform[6] = {300000, cellSize, 0, 5000000 + cellSize * rows, 0, -cellSize};
  GDALSetGeoTransform(dataset, transform);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32633);
  GDALSetSpatialRef(dataset, srs);
  OSRDestroySpatialReference(srs);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  constexpr int BandRows = 256;
  // hardware_concurrency may return 0 when the count is unknown.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  auto width = static_cast<size_t>(columns);
  std::vector<int16_t> cells(BandRows * width);
  std::vector<float> floats(BandRows * width);
  for (int first = 0; first < rows; first += BandRows) {
    int count = std::min(BandRows, rows - first);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        // Workers take interleaved rows, so no two write the same part of the buffers and no lock
        // is needed: of 8 threads, worker 1 takes rows 1, 9, 17 and so on.
        for (int r = static_cast<int>(t); r < count; r += static_cast<int>(threads)) {
          int16_t* row = cells.data() + static_cast<size_t>(r) * width;
          terrainRow(first + r, columns, row);
          for (int c = 0; c < columns; ++c) {
            // Adds a fraction that cycles through 0, 0.25, 0.5 and 0.75 along rows and columns, so
            // the float raster isn't all whole numbers.
            floats[static_cast<size_t>(r) * width + static_cast<size_t>(c)] =
                row[c] + 0.25f * static_cast<float>((first + r + c) % 4);
          }
        }
      });
    }
    // The band must be complete before it is written, and the next band reuses the same buffers.
    for (std::thread& worker : workers) worker.join();
    CPLErr written =
        type == GDT_Float32
            ? GDALRasterIO(band, GF_Write, 0, first, columns, count, floats.data(), columns, count, GDT_Float32, 0, 0)
            : GDALRasterIO(band, GF_Write, 0, first, columns, count, cells.data(), columns, count, GDT_Int16, 0, 0);
    if (written != CE_None) throw std::runtime_error("cannot write " + path.string());
  }
  // Closing writes out blocks still in GDAL's cache, so it has to precede the rename in
  // writeTerrain.
  GDALClose(dataset);
}

}  // namespace

// GDAL's cache and the worker threads live and end in the child. The raster gets its final name
// only after the child exits with 0, so a failed attempt leaves nothing new under that name.
void writeTerrain(const fs::path& path, int columns, int rows, double cellSize, GDALDataType type) {
  fs::path part = path.string() + ".part";
  pid_t maker = fork();
  if (maker == 0) {
    try {
      writeTerrainHere(part, columns, rows, cellSize, type);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "%s\n", failure.what());
      _exit(1);
    }
    // _exit skips the exit handlers and the stdio buffers that fork copied from the parent.
    _exit(0);
  }
  int made = 0;
  waitpid(maker, &made, 0);
  if (!WIFEXITED(made) || WEXITSTATUS(made) != 0) throw std::runtime_error("cannot make " + path.string());
  fs::rename(part, path);
}

Measure run(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const std::string& output) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into the strings, so they are taken once the vector is full and stay valid
  // through the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  // The given variables come first, so a lookup that stops at the first match prefers them to
  // inherited ones.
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
  // posix_spawnp returns the error number itself instead of setting errno.
  if (spawned != 0) throw std::runtime_error("cannot run " + program + ": " + std::strerror(spawned));
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, unlike getrusage, which would combine all children
  // waited for.
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A process ended by a signal has no exit status and gets -1, which callers treat as a failure
  // like any nonzero status.
  return {seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// An even count gives the mean of the middle two: 1, 2, 4 and 9 give 3. Without runs the result is
// 0.
double Timed::median() const {
  std::vector<double> seconds;
  for (const Measure& measure : runs) seconds.push_back(measure.seconds);
  std::sort(seconds.begin(), seconds.end());
  if (seconds.empty()) return 0;
  std::size_t middle = seconds.size() / 2;
  return seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
}

double Timed::least() const {
  double least = 0;
  // Zero stands for no measure yet, so the first run replaces it.
  for (const Measure& measure : runs) least = least == 0 ? measure.seconds : std::min(least, measure.seconds);
  return least;
}

double Timed::peakMiB() const {
  long peak = 0;
  for (const Measure& measure : runs) peak = std::max(peak, measure.peakKilobytes);
  return static_cast<double>(peak) / 1024.0;
}

// Each round runs every remaining command once, so a change in the machine's load is spread over
// them all instead of falling on one.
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
        // The command's own figure replaces the wall time, which includes process start; the peak
        // memory remains the measured one.
        seconds >> measure.seconds;
      }
      command.runs.push_back(measure);
    }
  }
}

std::string loadAverage() {
  std::ifstream load("/proc/loadavg");
  std::string one;
  load >> one;
  return one;
}

void printHeading(const char* ratioName) {
  std::printf("%-*s %8s %7s %9s\n", LabelWidth, "", "seconds", ratioName, "peak MiB");
}

// The ratio is the median over the baseline in seconds: 3 against 2 prints 1.50. A refused command
// shows no times, even if earlier rounds succeeded.
void printRow(const Timed& command, double baseline) {
  if (command.status != 0) {
    std::printf("%-*s refused (exit status %d)\n", LabelWidth, command.label.c_str(), command.status);
    return;
  }
  std::printf("%-*s %8.3f %7.2f %9.1f\n", LabelWidth, command.label.c_str(), command.median(),
              command.median() / baseline, command.peakMiB());
}

}  // namespace leemap::bench
