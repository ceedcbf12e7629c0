#include "preview/png_file.h"

#include <png.h>

#include <cstdio>

namespace leemap::tools {

bool writePng(const std::string& path, const RgbImage& image, std::string& problem) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) == 0) {
    problem = "cannot write " + path + ": " + png.message;
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace leemap::tools
