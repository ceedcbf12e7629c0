/*
 * Decodes a PNG file to RGB bytes with libpng's simplified interface, recording a test failure
 * when either of its two steps fails.
 */
#include "support/png_picture.h"

#include <png.h>

#include <gtest/gtest.h>

namespace leemap::tools::testing {

Picture readPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    ADD_FAILURE() << "libpng cannot read " << path << ": " << png.message;
    return picture;
  }
  // The format must be set before the size is computed, as it decides the bytes per pixel: at
  // three, a 2 by 2 picture needs 12.
  png.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(png.width);
  picture.height = static_cast<int>(png.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "libpng cannot decode " << path << ": " << png.message;
  }
  return picture;
}

}  // namespace leemap::tools::testing
