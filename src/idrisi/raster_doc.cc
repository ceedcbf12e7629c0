#include "idrisi/raster_doc.h"

namespace leemap {

std::string rasterPath(std::string_view drive, std::string_view folder, std::string_view name,
                       std::string_view extension) {
  std::string path;
  path.append(drive).append(folder).append(name).append(extension);
  return path;
}

}  // namespace leemap
