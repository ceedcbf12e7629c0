#pragma once
// What the whole-run benchmarks share: a generated terrain as an Idrisi pair, beside an
// environment file that names the folder of the run; a timed run of a program on it; and the
// machine's own time for the I/O of such a run.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace leemap::bench {

void writeFile(const std::filesystem::path& path, const std::string& bytes);

/// Writes `name`.img and `name`.doc: a fractal terrain of cells 30 m square with a ridge across it.
void writeRaster(const std::filesystem::path& folder, const std::string& name, int rows, int columns);

/// An environment file that names no drive and no data folder, and the extensions .img and .doc.
std::string environmentFile();

/// Makes the folder with its environment file and the rasters "big" (3000 x 3000) and "small"
/// (10 x 10). They are made by a child process, so that the calling process stays small: a child
/// forked for a run counts the memory it shares with its parent until it starts the program.
void makeBenchFolder(const std::filesystem::path& folder);

/// Seconds to read the image `name`.img of the folder to its end, and to write an output image of
/// `outputBytes` bytes over the one the call before wrote (its truncation and close included), in
/// 64 KiB pieces: the I/O of a run and nothing else.
struct IoSeconds {
  double read = 0;
  double write = 0;
  double total() const { return read + write; }
};
IoSeconds ioBaseline(const std::filesystem::path& folder, const std::string& name, size_t outputBytes);

double median(std::vector<double> values);

struct ProgramRun {
  double seconds = 0;
  double userSeconds = 0;    // processor time in the program
  double systemSeconds = 0;  // and in the kernel
  long peakKilobytes = 0;
  int exitStatus = -1;  // -1 where a signal ended it
};

/// Runs `program` in `folder` with `answers` as its standard input, its output and its report
/// discarded.
ProgramRun runProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                      const std::string& answers);

}  // namespace leemap::bench
