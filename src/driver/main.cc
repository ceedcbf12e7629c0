// LEEMAP: topographic exposure to wind, for one elevation raster a run.

#include <memory>

#include "driver/run.h"

int main() {
  leemap::installBreakOffHandlers();
  // The run's records hold its fixed arrays; they live for the whole run.
  auto run = std::make_unique<leemap::RunState>();
  return leemap::runLeemap(*run);
}
