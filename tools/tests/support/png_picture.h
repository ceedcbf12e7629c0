#pragma once
// Pictures of leemap-preview decoded again with libpng, to be looked at pixel by pixel.

#include <cstdint>
#include <string>
#include <vector>

#include "common/class_colours.h"
#include "preview/preview_image.h"

namespace leemap::tools::testing {

/// The map's pixel that shows a cell's centre.
struct PixelPosition {
  int x, y;
};
inline PixelPosition cellPixel(const PreviewLayout& layout, int column, int row) {
  if (layout.shrink > 1) return {column / layout.shrink, row / layout.shrink};
  return {column * layout.scale + layout.scale / 2, row * layout.scale + layout.scale / 2};
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(PixelPosition p) const {
    std::size_t i =
        (static_cast<std::size_t>(p.y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(p.x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

/// The picture of a PNG file as 8-bit RGB; fails the test when libpng cannot read it.
Picture readPng(const std::string& path);

inline bool protectedColour(Rgb c) { return c.b - c.r > 60 && c.b - c.g > 30; }
inline bool exposedColour(Rgb c) { return c.r - c.b > 60 && c.r - c.g > 30; }

}  // namespace leemap::tools::testing
