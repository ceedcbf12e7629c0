#pragma once
// What the benchmarks of the GDAL tools share: generated fractal terrain as GeoTIFFs, timed runs of
// a program with their peak memory, rounds of commands run turn about, and their table's rows.

#include <gdal.h>

#include <filesystem>
#include <string>
#include <vector>

namespace leemap::bench {

/// The highest elevation of the terrain, which a like-for-like copy scales to 255.
inline constexpr const char* TerrainTop = "4000";

/// One row of fractal terrain of `columns` cells: octaves of smoothly interpolated lattices from
/// 512 cells to 2, with a ridge across the raster.
void terrainRow(int row, int columns, int16_t* cells);

/// An Int16 or Float32 GeoTIFF of the terrain in UTM zone 33 north, `columns` x `rows` cells of
/// `cellSize` m, tiled and DEFLATE-compressed; the floats have quarters of a metre beside the whole
/// terrain. Made by a child process, so that the calling process stays small: a child started for
/// a run counts the memory it shares with its parent until it starts the program.
void writeTerrain(const std::filesystem::path& path, int columns, int rows, double cellSize, GDALDataType type);

struct Measure {
  double seconds = 0;
  long peakKilobytes = 0;
  int status = 0;
};

/// Runs a program with its arguments and the extra environment variables (NAME=VALUE), standard
/// output to `output` (or /dev/null) and standard error to /dev/null.
Measure run(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const std::string& output = "/dev/null");

/// A command of a benchmark and its runs. A command that reports its own seconds on its standard
/// output is timed by them.
struct Timed {
  std::string label;
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  bool reportsSeconds = false;
  std::vector<Measure> runs = {};
  int status = 0;

  double median() const;
  double least() const;
  double peakMiB() const;
};

/// Runs every command once a round, in the order given, so that a busy spell of the machine falls
/// on all of them alike.
void runRounds(int rounds, std::vector<Timed>& commands, const std::filesystem::path& folder);

/// The machine's load average over the last minute, as /proc/loadavg gives it.
std::string loadAverage();

inline constexpr int LabelWidth = 72;

void printHeading(const char* ratioName);
void printRow(const Timed& command, double baseline);

}  // namespace leemap::bench
