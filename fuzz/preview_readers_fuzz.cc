// Fuzz target: the preview's readers on any documentation file and image, environment file and
// title. A reader either gives a raster of at most 3000 x 3000 cells that it read in full, or a
// reason; crashes, hangs, sanitizer reports and growing memory are the faults.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/idrisi_text.h"
#include "files/host_files.h"
#include "preview/raster_files.h"
#include "raster/raster_grid.h"

namespace {

using namespace leemap::tools;

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "leemap-fuzz-preview-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return path;
}

void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// What every raster that a reader gives must be.
void checkRaster(const Documentation& doc, std::size_t cells) {
  if (doc.columns < 1 || doc.rows < 1 || doc.columns > leemap::MaxCells || doc.rows > leemap::MaxCells) std::abort();
  if (cells != static_cast<std::size_t>(doc.columns) * static_cast<std::size_t>(doc.rows)) std::abort();
  // What the tools write of it, they read back the same.
  std::string problem;
  std::optional<Documentation> again = parseDocumentation(documentationText(doc), problem);
  if (!again || again->columns != doc.columns || again->rows != doc.rows) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const RasterPaths paths{(folder() / "in.img").string(), (folder() / "in.doc").string()};
  std::string problem;
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
      writeFile("in.doc", input.ConsumeRandomLengthString(8192));
      writeFile("in.img", input.ConsumeRemainingBytesAsString());
      if (std::optional<ElevationRaster> raster = readElevationRaster(paths, problem)) {
        checkRaster(raster->doc, raster->cells.size());
      }
      break;
    }
    case 1: {
      writeFile("in.doc", input.ConsumeRandomLengthString(8192));
      writeFile("in.img", input.ConsumeRemainingBytesAsString());
      if (std::optional<ClassRaster> raster = readClassRaster(paths, problem)) {
        checkRaster(raster->doc, raster->cells.size());
        std::size_t unclassified = 0;
        for (uint8_t cell : raster->cells) unclassified += cell != 1 && cell != 2;
        if (unclassified != raster->unclassifiedCells) std::abort();
      }
      break;
    }
    case 2: {
      writeFile("idrisi.env", input.ConsumeRemainingBytesAsString());
      std::optional<Environment> environment = readEnvironmentFile((folder() / "idrisi.env").string(), problem);
      if (!environment || environment->folder.size() > leemap::DataFolderLength ||
          environment->imageExt.size() > leemap::ExtensionLength ||
          environment->docExt.size() > leemap::ExtensionLength) {
        std::abort();
      }
      break;
    }
    default: {
      std::string title = input.ConsumeRemainingBytesAsString();
      parseWindTitle(title);
      if (std::optional<std::string> name = nameWithoutExtension(title, ".img")) {
        if (*name + ".img" != title) std::abort();
      }
      // A data folder written for the program leads it back to the very folder.
      if (std::optional<std::string> dataFolder = environmentFolder(title)) {
        std::string folder = title.ends_with('/') ? title : title + "/";
        if (dataFolder->size() > leemap::DataFolderLength || leemap::hostPath(*dataFolder) != folder) std::abort();
      }
      break;
    }
  }
  return 0;
}
