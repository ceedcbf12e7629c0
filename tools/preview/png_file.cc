/*
 * Encodes an RGB picture with libpng's simplified API into a stdio stream over a duplicate of the
 * caller's descriptor, and turns a failure of opening, writing, flushing or closing into a text.
 */
#include "preview/png_file.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace leemap::tools {

bool writePng(int fd, const RgbImage& image, std::string& problem) {
  // fclose() also closes the descriptor under its stream, so the stream gets a duplicate and the
  // caller's stays open.
  int own = ::dup(fd);
  std::FILE* file = own < 0 ? nullptr : ::fdopen(own, "wb");
  if (file == nullptr) {
    problem = std::strerror(errno);
    if (own >= 0) ::close(own);
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // Cleared so that a failure inside libpng is not blamed on an older system error.
  errno = 0;
  bool written = png_image_write_to_stdio(&png, file, 0, image.pixels.data(), 0, nullptr) != 0 &&
                 std::fflush(file) == 0 && !std::ferror(file);
  // Kept before fclose(), which may overwrite errno.
  int error = written ? 0 : errno;
  bool closed = std::fclose(file) == 0;
  if (!closed && error == 0) error = errno;
  if (!written || !closed) {
    // The file system's reason where it gave one (a full disk), otherwise libpng's.
    problem = error != 0 ? std::strerror(error) : png.message[0] != '\0' ? png.message : "the picture was cut short";
    return false;
  }
  return true;
}

}  // namespace leemap::tools
