// Fuzz target: the environment file and the documentation file readers, the checks and the
// writer, on any file bytes. A failure comes back as a value and a failed arithmetic operation
// arrives as an exception; anything else is a fault.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/documented_grid.h"
#include "exposure/cell_geometry.h"
#include "idrisi/doc_reader.h"
#include "idrisi/doc_writer.h"
#include "idrisi/environment.h"
#include "idrisi/raster_checks.h"
#include "support/run_ended.h"

namespace {

using namespace leemap;

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "leemap-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return path;
}

void writeFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void readTheDocumentation() {
  GisEnvironment env{"", folder().string() + "/", ".img", ".doc"};
  auto doc = std::make_unique<RasterDoc>();
  UnitTexts units;
  DocReading reading = readDocumentation(env, "in", *doc);
  if (reading.failure || !reading.refusal.empty()) return;
  if (!checkRasterSize(*doc).empty() || !checkUnits(*doc, units).empty() ||
      hasNegativeCellSize(documentedGrid(*doc, units))) {
    return;
  }
  describeOutput(RealNum{200}, RealNum{6}, *doc);
  (void)writeDocumentation(env, "out", *doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  try {
    if (data[0] % 2 == 0) {
      writeFile("idrisi.env", data + 1, size - 1);
      GisEnvironment env;
      if (readEnvironment(folder().string() + "\\", env)) return 0;
      if (env.drive.size() > 2 || env.folder.size() > 40 || env.imageExt.size() > 4 || env.docExt.size() > 4)
        std::abort();
    } else {
      writeFile("in.doc", data + 1, size - 1);
      readTheDocumentation();
    }
  } catch (const leemap::testing::RunEnded&) {
    // Arithmetic that fails on the numbers of the file: the run ends, as it should.
  }
  return 0;
}
