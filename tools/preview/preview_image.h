#pragma once
// The preview picture: the shaded relief with the exposure classes blended over it, and below it
// a legend with the wind's arrow and the colour key.
//
//   +--------------------------------+
//   |  map: one block of scale x     |   top of the map is north
//   |  scale pixels for each cell    |
//   +--------------------------------+
//   |   N     WIND FROM 200.0 DEG    |   the arrow points the way the wind blows
//   |  (/)    INFLECTION 6.0 DEG     |
//   |         [] PROTECTED [] EXPOSED|
//   +--------------------------------+

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/class_colours.h"
#include "preview/hillshade.h"
#include "preview/raster_files.h"

namespace leemap::tools {

/// The picture is made at least this wide by an integer enlargement of small rasters...
inline constexpr int PreviewMinWidth = 400;
/// ...and no side of the map exceeds this.
inline constexpr int PreviewMaxSide = 3000;
inline constexpr int LegendHeight = 84;

inline constexpr Rgb ArrowColour{20, 20, 20};
/// The share of a class colour in a map pixel; the relief's grey has the rest.
inline constexpr double ClassOpacity = 0.5;

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // r, g, b for each pixel, top row first
  Rgb at(int x, int y) const;
  void set(int x, int y, Rgb colour);
};

struct PreviewLayout {
  int scale = 1;   // pixels along a side of a cell (1 when the raster is shrunk)
  int shrink = 1;  // cells along a side of a pixel (1 when the raster is enlarged)
  int mapWidth = 0, mapHeight = 0;
  int width = 0, height = 0;
  int legendTop = 0;
  int arrowX = 0, arrowY = 0, arrowRadius = 0;  // the circle around the wind's arrow
};
PreviewLayout previewLayout(int columns, int rows);

/// The map's pixel that shows a cell's centre.
struct PixelPosition {
  int x, y;
};
PixelPosition cellPixel(const PreviewLayout& layout, int column, int row);

/// The picture of an elevation raster and its exposure classes (both of the same size); without
/// a wind, the legend has no arrow.
RgbImage previewImage(const ElevationRaster& elevations, const GroundCell& cell, const ClassRaster& classes,
                      const std::optional<WindTitle>& wind);

}  // namespace leemap::tools
