#pragma once
// PNG files of RGB pictures, through libpng.

#include <string>

#include "preview/preview_image.h"

namespace leemap::tools {

/// Writes the picture as an 8-bit RGB PNG file; false and a reason when it cannot.
bool writePng(const std::string& path, const RgbImage& image, std::string& problem);

}  // namespace leemap::tools
