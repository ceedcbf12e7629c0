// LEEMAP: topographic exposure to wind, for one elevation raster a run.

#include <memory>

#include "driver/command_line.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  if (auto text = leemap::informationText({argv + 1, argv + argc}, LEEMAP_VERSION)) {
    return leemap::printInformation(*text);
  }
  leemap::installBreakOffHandlers();
  // The run's records hold its fixed arrays; they live for the whole run.
  auto run = std::make_unique<leemap::RunState>();
  return leemap::runLeemap(*run);
}
