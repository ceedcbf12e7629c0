/*
 * Makes terrain from a fixed formula, so that the same size, scale and base give the same cells in
 * every run, and checks what a run leaves in its folder. The check for a broken-off run compares
 * two snapshots of the folder around the run, and polls the temporary files in between to time the
 * signal.
 */
#include "support/map_rasters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace leemap::tools::testing {

std::vector<double> terrain(int columns, int rows, double scale, double base) {
  std::vector<double> values;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // The three waves together stay within 100 of the base and the remainder adds 0 to 16, so
      // the default scale and base give 0 to 216. The first cell is 100 + 35 + 0 = 135.
      double swell = 40 * std::sin(column * 0.37) + 35 * std::cos(row * 0.29) + 25 * std::sin((row + column) * 0.9);
      // Rounding comes after scaling, so the cells are whole numbers at any scale.
      values.push_back(std::round(scale * (base + swell + (row * 131 + column * 71) % 17)));
    }
  }
  return values;
}

SourceRaster terrainRaster(SourceRaster raster, double scale, double base) {
  raster.values = terrain(raster.columns, raster.rows, scale, base);
  return raster;
}

// Looks at the folder's own entries only, not inside them.
std::vector<std::string> leftovers(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder.path())) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".leemap-")) names.push_back(name);
  }
  return names;
}

void expectBreakOffLeavesTheFolder(const TempFolder& folder, const std::string& program,
                                   const std::vector<std::string>& arguments, const std::string& waitFor, int signal) {
  // Taken before the program starts, so that nothing the run makes can count as having been there.
  auto before = folderSnapshot(folder.path());
  ProgramProcess run(folder.path(), {}, program, arguments);
  auto started = std::chrono::steady_clock::now();
  bool underWay = false;
  while (!underWay && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    for (const std::string& path : temporaryFiles(folder.path())) underWay |= path.ends_with(waitFor);
    if (!underWay) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A run that never got so far ends the check here, before any signal is sent.
  ASSERT_TRUE(underWay);
  run.sendSignal(signal);
  // The run must have ended before the second snapshot, since it may still be removing files after
  // the signal.
  RunResult result = run.finish();
  EXPECT_EQ(result.signal, signal) << "exit status " << result.exitStatus << ": " << result.err;
  auto after = folderSnapshot(folder.path());
  EXPECT_EQ(after, before) << snapshotChanges(before, after);
}

}  // namespace leemap::tools::testing
