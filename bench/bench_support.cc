/*
 * Generates the benchmark inputs, then times child processes and plain file I/O against them.
 * makeBenchFolder must come first: it leaves the environment file and the image and document pairs
 * that ioBaseline and the measured program read. Text passes through crlf and everything generated
 * goes out through writeFile, which throws on failure. Processes share results through files in
 * the folder and exit statuses alone, so forked children end with _exit and never return to the
 * caller's code.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace leemap::bench {
namespace {

namespace fs = std::filesystem;

/// Fractal terrain: octaves of smoothly interpolated random lattices, with a ridge across it.
std::vector<int16_t> makeTerrain(int rows, int columns, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<double> height(static_cast<size_t>(rows) * columns, 0.0);
  double amplitude = 900;
  for (int cell = 512; cell >= 2; cell /= 2, amplitude *= 0.5) {
    // One point is needed beyond the last cell's own, because interpolation reads r0 + 1. With
    // 3000 rows and cell 512 this gives 7 lattice rows; row 2999 has r0 = 5 and reads rows 5 and
    // 6.
    int latticeRows = rows / cell + 2;
    int latticeColumns = columns / cell + 2;
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> lattice(static_cast<size_t>(latticeRows) * latticeColumns);
    for (double& v : lattice) v = value(random);
    auto at = [&](int r, int c) { return lattice[static_cast<size_t>(r) * latticeColumns + c]; };
    for (int r = 0; r < rows; ++r) {
      double y = static_cast<double>(r) / cell;
      int r0 = static_cast<int>(y);
      double fy = y - r0;
      // Eases the fraction so that the slope is zero at both ends and no crease shows along
      // lattice lines: 0.25 becomes 0.15625, while 0 and 1 stay put.
      fy = fy * fy * (3 - 2 * fy);
      for (int c = 0; c < columns; ++c) {
        double x = static_cast<double>(c) / cell;
        int c0 = static_cast<int>(x);
        double fx = x - c0;
        fx = fx * fx * (3 - 2 * fx);
        double top = at(r0, c0) * (1 - fx) + at(r0, c0 + 1) * fx;
        double bottom = at(r0 + 1, c0) * (1 - fx) + at(r0 + 1, c0 + 1) * fx;
        height[static_cast<size_t>(r) * columns + c] += amplitude * (top * (1 - fy) + bottom * fy);
      }
    }
  }
  std::vector<int16_t> cells(height.size());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // The crest slants: with 3000 columns it lies at column 1200 in row 0 and 1400 in row 1000,
      // and falls to 600/e at 240 columns to either side.
      double ridge = 600 * std::exp(-std::pow((c - 0.4 * columns - 0.2 * r) / (0.08 * columns), 2));
      double h = 800 + ridge + height[static_cast<size_t>(r) * columns + c];
      // The amplitudes 900, 450 and so on sum to just under 1800, so deep valleys can go below
      // zero and are cut flat there; the cast then drops the fraction.
      cells[static_cast<size_t>(r) * columns + c] = static_cast<int16_t>(std::clamp(h, 0.0, 4000.0));
    }
  }
  return cells;
}

// Expects bare newlines: a line that already ends in CR LF would get a second CR.
std::string crlf(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result.push_back('\r');
    result.push_back(c);
  }
  return result;
}

}  // namespace

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeRaster(const fs::path& folder, const std::string& name, int rows, int columns) {
  // The fixed seed makes repeated runs work on the same terrain for a given size.
  std::vector<int16_t> cells = makeTerrain(rows, columns, 20261222);
  std::string bytes;
  bytes.reserve(cells.size() * 2);
  for (int16_t cell : cells) {
    // Low byte first, whatever the machine's own order: 800 is 0x0320 and is stored as 20 03 in
    // hex.
    auto pattern = static_cast<uint16_t>(cell);
    bytes.push_back(static_cast<char>(pattern & 0xFF));
    bytes.push_back(static_cast<char>(pattern >> 8));
  }
  writeFile(folder / (name + ".img"), bytes);
  // Both iterators are dereferenced below, so the raster must have at least one cell.
  auto [low, high] = std::minmax_element(cells.begin(), cells.end());
  std::string doc = "file title  : generated terrain\ndata type   : integer\nfile type   : binary\n";
  doc += "columns     : " + std::to_string(columns) + "\nrows        : " + std::to_string(rows) + "\n";
  doc += "ref. system : plane\nref. units  : m\nunit dist.  : 1.0000000\n";
  doc += "min. X      : 0.0000000\nmax. X      : " + std::to_string(30 * columns) + ".0000000\n";
  doc += "min. Y      : 0.0000000\nmax. Y      : " + std::to_string(30 * rows) + ".0000000\n";
  doc += "pos'n error : unknown\nresolution  : 30.0000000\n";
  doc += "min. value  : " + std::to_string(*low) + "\nmax. value  : " + std::to_string(*high) + "\n";
  doc += "value units : m\nvalue error : unknown\nflag value  : none\nflag def'n  : none\nlegend cats : 0\n";
  writeFile(folder / (name + ".doc"), crlf(doc));
}

std::string environmentFile() {
  auto line = [](std::string label, const std::string& value) {
    // Pads or cuts the label to 40 characters, so that each value starts in the same column.
    label.resize(40, ' ');
    return label + value + "\n";
  };
  std::string env = "environment\n----\n";
  env += line("Drive", "no") + line("Data folder", "none") + line("Image extension", ".img") +
         line("Documentation extension", ".doc");
  for (int i = 7; i <= 17; ++i) env += line("Other", ".xyz");
  return crlf(env);
}

void makeBenchFolder(const fs::path& folder) {
  fs::create_directories(folder);
  writeFile(folder / "idrisi.env", environmentFile());
  pid_t maker = fork();
  if (maker == 0) {
    writeRaster(folder, "big", 3000, 3000);
    writeRaster(folder, "small", 10, 10);
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
    // which would otherwise print pending output twice.
    _exit(0);
  }
  int made = 0;
  waitpid(maker, &made, 0);
  if (!WIFEXITED(made) || WEXITSTATUS(made) != 0) throw std::runtime_error("cannot make the rasters");
}

IoSeconds ioBaseline(const fs::path& folder, const std::string& name, size_t outputBytes) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  std::vector<char> buffer(65536);
  int in = open((folder / (name + ".img")).c_str(), O_RDONLY);
  while (read(in, buffer.data(), buffer.size()) > 0) {
  }
  close(in);
  // From here on this time point hides the function read. Refilling the buffer counts towards the
  // write time.
  auto read = Clock::now();
  std::fill(buffer.begin(), buffer.end(), 2);
  int out = open((folder / "baseline.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t left = outputBytes; left > 0;) {
    // The last piece may be shorter: 9,000,000 bytes go out as 137 full pieces and one of 21,568.
    size_t chunk = std::min(left, buffer.size());
    if (write(out, buffer.data(), chunk) != static_cast<ssize_t>(chunk)) throw std::runtime_error("write");
    left -= chunk;
  }
  close(out);
  return {std::chrono::duration<double>(read - start).count(),
          std::chrono::duration<double>(Clock::now() - read).count()};
}

ProgramRun runProgram(const fs::path& program, const fs::path& folder, const std::string& answers) {
  fs::path answersFile = folder / "answers.txt";
  writeFile(answersFile, answers);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // Opened before chdir, as the folder may be a relative path. The program's path is resolved
    // after it, so a relative one is looked up from the folder.
    int in = open(answersFile.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    dup2(in, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // Reports the usage of this child, not a total or maximum over earlier runs.
  wait4(pid, &status, 0, &usage);
  auto secondsOf = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; };
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), secondsOf(usage.ru_utime),
          secondsOf(usage.ru_stime), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Sorts its own copy and needs at least one value. An even count yields the upper of the two
// middle values: 1, 2, 3, 10 gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace leemap::bench
