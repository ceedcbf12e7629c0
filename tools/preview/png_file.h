#pragma once
// PNG files of RGB pictures, through libpng.

#include <string>

#include "preview/preview_image.h"

namespace leemap::tools {

/// Writes the picture as an 8-bit RGB PNG file to the open file `fd` (which stays open); false
/// and a reason when it cannot.
bool writePng(int fd, const RgbImage& image, std::string& problem);

}  // namespace leemap::tools
