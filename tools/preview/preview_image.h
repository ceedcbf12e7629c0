#pragma once
// The preview picture: the shaded relief with the exposure classes or the sheltered shares
// blended over it, and below it a legend.
//
//   +--------------------------------+      +--------------------------------+
//   |  map: one block of scale x     |      |  the shares in the colours of  |
//   |  scale pixels for each cell    |      |  the ramp over the relief      |
//   +--------------------------------+      +--------------------------------+
//   |   N     WIND FROM 200.0 DEG    |      |   N     SHELTERED SHARE OF ... |
//   |  (/)    INFLECTION 6.0 DEG     |      |  (*)    INFLECTION 6.0 DEG     |
//   |         [] PROTECTED [] EXPOSED|      |         [=========ramp=======] |
//   +--------------------------------+      |         0        0.5        1 |
//                                           +--------------------------------+
//
// The top of the map is north. The arrow of a class map points the way the wind blows; the rose
// of a share map has a petal towards each direction the wind comes from, as long as its weight.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/class_colours.h"
#include "preview/picture_grid.h"

namespace leemap::tools {

/// The picture is made at least this wide by an integer enlargement of small rasters...
inline constexpr int PreviewMinWidth = 400;
/// ...and no side of the map exceeds this: larger rasters are shrunk by a whole factor.
inline constexpr int PreviewMaxSide = 2000;
inline constexpr int LegendHeight = 84;
/// The legend of a share map: a line more, for the ramp's ticks, and room for its caption.
inline constexpr int ShareLegendHeight = 104;
inline constexpr int ShareLegendWidth = 420;

/// Cells without elevation: a light neutral grey, whatever is drawn over them. Cells with
/// elevations but of no class or no share show the relief alone.
inline constexpr Rgb NoDataColour{225, 225, 225};
/// The arrow of a class map and the petals of a share map's rose.
inline constexpr Rgb ArrowColour{20, 20, 20};
/// The share of a class colour in a map pixel; the relief's grey has the rest.
inline constexpr double ClassOpacity = 0.5;
/// The same for the ramp's colour of a share, stronger so that the ramp reads over the relief.
inline constexpr double ShareOpacity = 0.7;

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
  int arrowX = 0, arrowY = 0, arrowRadius = 0;  // the circle around the wind's arrow or rose
  int rampX = 0, rampY = 0, rampWidth = 0, rampHeight = 0;  // a share map's ramp: 0 at rampX, 1 at its right end
};
/// The layout of the picture of rasters of columns x rows cells.
PreviewLayout previewLayout(int columns, int rows, OverlayKind kind = OverlayKind::Classes);

/// The picture of the elevations and the overlay on the layout's grid (both of its size);
/// without a wind, the legend of a class map has no arrow, and without a rose, that of a share
/// map has an empty circle.
RgbImage previewImage(const PreviewLayout& layout, const ElevationGrid& elevations, const Overlay& overlay);

}  // namespace leemap::tools
