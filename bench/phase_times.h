#pragma once
// Where the time of a run goes: the steps of a 3000 x 3000 run timed one by one, and the sweep
// alone.

#include <filesystem>

namespace leemap::bench {

/// Prints the median time of each part of a run of the raster "big" in `folder`, for a wind in
/// each quadrant: the process start and the dialogue (a run of `program` that ends where the
/// streams open), opening the streams, reading rows, the sweep, writing rows, and closing the
/// streams with the output documentation (the program's own steps, timed in a process of their
/// own).
void printPhaseTimes(const std::filesystem::path& program, const std::filesystem::path& folder, int repetitions);

/// Prints the least and the median time of the sweep alone (the program's own steps, the rows read
/// and written as the program does, only the sweep timed) over `repetitions` runs for a wind in
/// each quadrant, all in one process. The least time moves far less with the load of a busy
/// machine than a whole run does, so that two builds of the sweeps can be told apart.
void printSweepTimes(const std::filesystem::path& folder, int repetitions);

}  // namespace leemap::bench
