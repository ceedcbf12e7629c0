#include "preview/preview_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "preview/bitmap_font.h"

namespace leemap::tools {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr Rgb Background{250, 250, 250};
constexpr Rgb Rule{170, 170, 170};
constexpr Rgb TextColour{30, 30, 30};
constexpr Rgb NoDataColour{225, 225, 225};
constexpr int TextScale = 2;
constexpr int TextLeft = 84;

Rgb blend(Rgb under, Rgb over, double opacity) {
  auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a * (1 - opacity) + b * opacity)); };
  return {mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b)};
}

void fillBox(RgbImage& image, int left, int top, int width, int height, Rgb colour) {
  for (int y = std::max(0, top); y < std::min(image.height, top + height); ++y) {
    for (int x = std::max(0, left); x < std::min(image.width, left + width); ++x) image.set(x, y, colour);
  }
}

/// Draws the text with its top left corner there; returns the x behind its last character.
int drawText(RgbImage& image, int left, int top, const std::string& text, int scale, Rgb colour) {
  for (char c : text) {
    std::array<uint8_t, GlyphHeight> rows = glyph(c);
    for (int row = 0; row < GlyphHeight; ++row) {
      for (int column = 0; column < GlyphWidth; ++column) {
        if (rows[static_cast<std::size_t>(row)] & (1 << (GlyphWidth - 1 - column))) {
          fillBox(image, left + column * scale, top + row * scale, scale, scale, colour);
        }
      }
    }
    left += (GlyphWidth + 1) * scale;
  }
  return left;
}

/// The circle, and inside it the arrow along the way the wind blows: the direction names where
/// the wind comes from, so the arrow points to the direction + 180 degrees. In the picture x runs
/// east and y south, so a bearing b is the vector (sin b, -cos b).
void drawWindArrow(RgbImage& image, const PreviewLayout& layout, const std::optional<WindTitle>& wind) {
  const double radius = layout.arrowRadius;
  const int cx = layout.arrowX, cy = layout.arrowY;
  double ux = 0, uy = 0;
  if (wind) {
    double from = wind->direction * Pi / 180;
    ux = -std::sin(from);
    uy = std::cos(from);
  }
  for (int y = cy - layout.arrowRadius - 2; y <= cy + layout.arrowRadius + 2; ++y) {
    for (int x = cx - layout.arrowRadius - 2; x <= cx + layout.arrowRadius + 2; ++x) {
      double px = x - cx, py = y - cy;
      if (std::fabs(std::hypot(px, py) - radius) <= 0.8) image.set(x, y, Rule);
      if (!wind) continue;
      double along = px * ux + py * uy, across = std::fabs(-px * uy + py * ux);
      bool shaft = along >= -0.8 * radius && along <= 0.3 * radius && across <= 2.5;
      bool head = along >= 0.3 * radius && along <= 0.9 * radius && across <= 0.7 * (0.9 * radius - along);
      if (shaft || head) image.set(x, y, ArrowColour);
    }
  }
  drawText(image, cx - GlyphWidth * TextScale / 2, cy - layout.arrowRadius - GlyphHeight * TextScale - 2, "N",
           TextScale, TextColour);
}

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

Rgb RgbImage::at(int x, int y) const {
  std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

void RgbImage::set(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  pixels[i] = colour.r;
  pixels[i + 1] = colour.g;
  pixels[i + 2] = colour.b;
}

PreviewLayout previewLayout(int columns, int rows) {
  PreviewLayout layout;
  int side = std::max(columns, rows);
  if (side > PreviewMaxSide) {
    layout.shrink = (side + PreviewMaxSide - 1) / PreviewMaxSide;
  } else {
    layout.scale = std::clamp((PreviewMinWidth + columns - 1) / columns, 1, std::max(1, PreviewMaxSide / side));
  }
  layout.mapWidth = (columns * layout.scale + layout.shrink - 1) / layout.shrink;
  layout.mapHeight = (rows * layout.scale + layout.shrink - 1) / layout.shrink;
  layout.width = std::max(layout.mapWidth, PreviewMinWidth);
  layout.legendTop = layout.mapHeight;
  layout.height = layout.mapHeight + LegendHeight;
  layout.arrowRadius = 30;
  layout.arrowX = 44;
  layout.arrowY = layout.legendTop + 48;
  return layout;
}

PixelPosition cellPixel(const PreviewLayout& layout, int column, int row) {
  if (layout.shrink > 1) return {column / layout.shrink, row / layout.shrink};
  return {column * layout.scale + layout.scale / 2, row * layout.scale + layout.scale / 2};
}

RgbImage previewImage(const ElevationRaster& elevations, const GroundCell& cell, const ClassRaster& classes,
                      const std::optional<WindTitle>& wind) {
  const int columns = elevations.doc.columns, rows = elevations.doc.rows;
  PreviewLayout layout = previewLayout(columns, rows);
  RgbImage image{layout.width, layout.height, {}};
  image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3, 0);
  fillBox(image, 0, 0, image.width, image.height, Background);

  std::optional<int> flag;
  if (elevations.doc.flagValue) flag = static_cast<int>(std::lround(*elevations.doc.flagValue));
  std::vector<double> shade = hillshade(elevations.cells, columns, rows, cell, flag);
  for (int y = 0; y < layout.mapHeight; ++y) {
    int row = std::min(rows - 1, y * layout.shrink / layout.scale);
    for (int x = 0; x < layout.mapWidth; ++x) {
      int column = std::min(columns - 1, x * layout.shrink / layout.scale);
      std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column);
      if (flag && elevations.cells[i] == *flag) {
        image.set(x, y, NoDataColour);
        continue;
      }
      auto grey = static_cast<uint8_t>(std::lround(30 + 225 * shade[i]));
      Rgb relief{grey, grey, grey};
      uint8_t cellClass = classes.cells[i];
      if (cellClass == 1) relief = blend(relief, ProtectedColour, ClassOpacity);
      if (cellClass == 2) relief = blend(relief, ExposedColour, ClassOpacity);
      image.set(x, y, relief);
    }
  }

  int top = layout.legendTop;
  fillBox(image, 0, top, image.width, 1, Rule);
  drawWindArrow(image, layout, wind);
  int lineHeight = (GlyphHeight + 4) * TextScale;
  std::string first = wind ? "WIND FROM " + oneDecimal(wind->direction) + " DEG" : "WIND DIRECTION UNKNOWN";
  drawText(image, TextLeft, top + 12, first, TextScale, TextColour);
  if (wind) drawText(image, TextLeft, top + 12 + lineHeight, "INFLECTION " + oneDecimal(wind->inflection) + " DEG",
                     TextScale, TextColour);
  int keyTop = top + 12 + 2 * lineHeight, box = GlyphHeight * TextScale;
  fillBox(image, TextLeft, keyTop, box, box, ProtectedColour);
  int x = drawText(image, TextLeft + box + 6, keyTop, "PROTECTED", TextScale, TextColour);
  fillBox(image, x + 12, keyTop, box, box, ExposedColour);
  drawText(image, x + 12 + box + 6, keyTop, "EXPOSED", TextScale, TextColour);
  return image;
}

}  // namespace leemap::tools
