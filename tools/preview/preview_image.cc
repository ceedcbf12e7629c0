/*
 * Draws the whole preview into an RGB pixel buffer: relief tinted by the overlay, and a legend
 * beneath it. previewLayout comes first, since it settles the shrink that both grids must share,
 * and previewImage then takes that layout with the grids. The overlay must have the shape of the
 * elevation grid, because one index reads both. Its kind picks the tint and the legend, so it must
 * agree with the kind given to previewLayout, which sets up the ramp. The helpers draw through
 * RgbImage::set, so later strokes cover earlier ones.
 */
#include "preview/preview_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "common/share_band.h"
#include "preview/bitmap_font.h"
#include "raster/raster_grid.h"

namespace leemap::tools {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr Rgb Background{250, 250, 250};
constexpr Rgb Rule{170, 170, 170};
constexpr Rgb TextColour{30, 30, 30};
// Picture pixels along each side of one glyph pixel.
constexpr int TextScale = 2;
// Clears the circle, which ends at x = 74: its centre at 44 plus its radius of 30, both set in
// previewLayout.
constexpr int TextLeft = 84;

// Mixes each channel linearly: 100 under 200 at opacity 0.25 gives 75 + 50 = 125. The opacity must
// lie within 0 to 1, or the result may not fit the 8 bits it is cast to.
Rgb blend(Rgb under, Rgb over, double opacity) {
  auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a * (1 - opacity) + b * opacity)); };
  return {mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b)};
}

// The box is clipped to the picture before the loops, so one that lies partly or wholly outside
// costs no wasted steps.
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
        // The leftmost column is the highest of the GlyphWidth low bits of a row, so the shift
        // runs down as the column runs up.
        if (rows[static_cast<std::size_t>(row)] & (1 << (GlyphWidth - 1 - column))) {
          fillBox(image, left + column * scale, top + row * scale, scale, scale, colour);
        }
      }
    }
    // One empty column separates the characters. It also follows the last one, so the returned x
    // lies a gap beyond the visible text.
    left += (GlyphWidth + 1) * scale;
  }
  return left;
}

/// A number of degrees with one decimal, or as many as it takes up to four: 200.0, 22.5, 11.25.
std::string degreesCaption(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string caption = text;
  // 11.2500 loses two zeros, while 200.0000 stops at 200.0 because the zero after the point stays.
  // A text without a point, such as nan or a number cut short by the buffer, is not trimmed, which
  // would eat digits of the whole part.
  if (caption.find('.') != std::string::npos) {
    while (caption.back() == '0' && caption[caption.size() - 2] != '.') caption.pop_back();
  }
  return caption;
}

int lineTop(const PreviewLayout& layout, int line) {
  return layout.legendTop + 12 + line * (GlyphHeight + 4) * TextScale;
}

/// The relief of every map pixel, and over it the class or the share of its grid cell.
void drawMap(RgbImage& image, const PreviewLayout& layout, const ElevationGrid& elevations, const Overlay& overlay) {
  std::vector<double> shade = hillshade(elevations.cells, elevations.columns, elevations.rows, elevations.cell);
  for (int y = 0; y < layout.mapHeight; ++y) {
    // One grid cell covers scale x scale pixels, so the division finds the cell; the minimum holds
    // the index to the last row.
    int row = std::min(elevations.rows - 1, y / layout.scale);
    for (int x = 0; x < layout.mapWidth; ++x) {
      int column = std::min(elevations.columns - 1, x / layout.scale);
      std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(elevations.columns) +
                      static_cast<std::size_t>(column);
      // A cell without elevation has no relief to tint, so it takes the plain colour even where
      // the overlay has a value.
      if (std::isnan(elevations.cells[i])) {
        image.set(x, y, NoDataColour);
        continue;
      }
      // Maps shade 0 to grey 30 and shade 1 to 255, so that the darkest slopes still show a tint.
      auto grey = static_cast<uint8_t>(std::lround(30 + 225 * shade[i]));
      Rgb relief{grey, grey, grey};
      float value = overlay.values[i];
      // Whatever matches no branch leaves the bare relief: another class value, a share outside 0
      // to 1, or NaN, which fails both comparisons of the shares.
      if (overlay.kind == OverlayKind::Classes) {
        if (value == Protected) relief = blend(relief, ProtectedColour, ClassOpacity);
        if (value == Exposed) relief = blend(relief, ExposedColour, ClassOpacity);
      } else if (overlay.kind == OverlayKind::Shares && value >= 0 && value <= 1) {
        relief = blend(relief, shareColour(value), ShareOpacity);
      } else if (overlay.kind == OverlayKind::Measures && std::isfinite(value)) {
        // Places the value on the ramp: with least 2 and largest 10, a value of 4 gives 2 / 8 =
        // 0.25.
        double share = (value - overlay.least) / (overlay.largest - overlay.least);
        relief = blend(relief, shareColour(std::clamp(share, 0.0, 1.0)), ShareOpacity);
      }
      image.set(x, y, relief);
    }
  }
}

void drawCircle(RgbImage& image, const PreviewLayout& layout) {
  const int cx = layout.arrowX, cy = layout.arrowY, radius = layout.arrowRadius;
  for (int y = cy - radius - 2; y <= cy + radius + 2; ++y) {
    for (int x = cx - radius - 2; x <= cx + radius + 2; ++x) {
      // Pixels within 0.8 of the radius form a closed ring between one and two pixels thick; the
      // loops reach 2 beyond the radius to take in its outer edge.
      if (std::fabs(std::hypot(x - cx, y - cy) - radius) <= 0.8) image.set(x, y, Rule);
    }
  }
  drawText(image, cx - GlyphWidth * TextScale / 2, cy - radius - GlyphHeight * TextScale - 2, "N", TextScale,
           TextColour);
}

/// The circle, and inside it the arrow along the way the wind blows: the direction names where
/// the wind comes from, so the arrow points to the direction + 180 degrees. In the picture x runs
/// east and y south, so a bearing b is the vector (sin b, -cos b).
void drawWindArrow(RgbImage& image, const PreviewLayout& layout, const std::optional<WindTitle>& wind) {
  drawCircle(image, layout);
  if (!wind) return;
  const double radius = layout.arrowRadius;
  const int cx = layout.arrowX, cy = layout.arrowY;
  double from = wind->direction * Pi / 180;
  // The opposite of the bearing's vector: a wind from 270 degrees has sin = -1 and cos = 0, so
  // (ux, uy) is (1, 0) and the arrow points east.
  double ux = -std::sin(from), uy = std::cos(from);
  for (int y = cy - layout.arrowRadius; y <= cy + layout.arrowRadius; ++y) {
    for (int x = cx - layout.arrowRadius; x <= cx + layout.arrowRadius; ++x) {
      double px = x - cx, py = y - cy;
      // As (ux, uy) has length 1, these are pixel distances: along the arrow from the centre, and
      // sideways from its axis.
      double along = px * ux + py * uy, across = std::fabs(-px * uy + py * ux);
      bool shaft = along >= -0.8 * radius && along <= 0.3 * radius && across <= 2.5;
      // The head narrows to a point at 0.9 of the radius. With radius 30 it starts at 9 pixels,
      // where it reaches 0.7 * 18 = 12.6 to each side, and ends at 27.
      bool head = along >= 0.3 * radius && along <= 0.9 * radius && across <= 0.7 * (0.9 * radius - along);
      if (shaft || head) image.set(x, y, ArrowColour);
    }
  }
}

/// The circle, and inside it a petal towards each direction the wind comes from (a bearing b is
/// the vector (sin b, -cos b)), reaching 0.9 of the radius for the heaviest weight and in
/// proportion for the others; each petal is a wedge of at most 20 degrees, narrower when the
/// directions are closer.
void drawRose(RgbImage& image, const PreviewLayout& layout, const std::vector<RoseDirection>& rose) {
  drawCircle(image, layout);
  double heaviest = 0;
  for (const RoseDirection& petal : rose) heaviest = std::max(heaviest, petal.weight);
  // An empty rose or one without a positive weight shows the circle alone; going on would divide
  // by zero.
  if (!(heaviest > 0)) return;
  const double radius = layout.arrowRadius;
  // 72 / n degrees to each side for n directions, at most 10. Sixteen directions give 4.5, so a
  // petal spans 9 of the 22.5 degrees between neighbours; the cap holds up to seven directions.
  const double halfWidth = std::min(10.0, 0.4 * 180.0 / static_cast<double>(rose.size())) * Pi / 180;
  const int cx = layout.arrowX, cy = layout.arrowY;
  for (const RoseDirection& petal : rose) {
    double length = 0.9 * radius * petal.weight / heaviest;
    double bearing = petal.direction * Pi / 180;
    double ux = std::sin(bearing), uy = -std::cos(bearing);
    for (int y = cy - layout.arrowRadius; y <= cy + layout.arrowRadius; ++y) {
      for (int x = cx - layout.arrowRadius; x <= cx + layout.arrowRadius; ++x) {
        double px = x - cx, py = y - cy;
        double along = px * ux + py * uy, across = std::fabs(-px * uy + py * ux);
        // The extra pixel of half-width keeps a petal visible near the centre, where the wedge
        // itself has almost no width.
        if (along >= 0 && along <= length && across <= 1 + along * std::tan(halfWidth)) image.set(x, y, ArrowColour);
      }
    }
  }
}

void drawClassLegend(RgbImage& image, const PreviewLayout& layout, const std::optional<WindTitle>& wind) {
  drawWindArrow(image, layout, wind);
  std::string first = wind ? "WIND FROM " + degreesCaption(wind->direction) + " DEG" : "WIND DIRECTION UNKNOWN";
  drawText(image, TextLeft, lineTop(layout, 0), first, TextScale, TextColour);
  if (wind) {
    drawText(image, TextLeft, lineTop(layout, 1), "INFLECTION " + degreesCaption(wind->inflection) + " DEG", TextScale,
             TextColour);
  }
  // The key stays on the third line even without a wind, when the second is left empty. Its boxes
  // are as high as the text beside them.
  int keyTop = lineTop(layout, 2), box = GlyphHeight * TextScale;
  fillBox(image, TextLeft, keyTop, box, box, ProtectedColour);
  // The second box is placed from the x that drawText returns, so it follows the width of the
  // first label.
  int x = drawText(image, TextLeft + box + 6, keyTop, "PROTECTED", TextScale, TextColour);
  fillBox(image, x + 12, keyTop, box, box, ExposedColour);
  drawText(image, x + 12 + box + 6, keyTop, "EXPOSED", TextScale, TextColour);
}

/// The caption, the inflection angle when the raster names it, and the ramp from 0 to 1 with its
/// ticks at 0, 0.5 and 1 and their labels centred below them.
void drawShareLegend(RgbImage& image, const PreviewLayout& layout, const Overlay& overlay) {
  drawRose(image, layout, overlay.rose);
  drawText(image, TextLeft, lineTop(layout, 0), std::string(ShareCaption), TextScale, TextColour);
  if (overlay.angle) {
    drawText(image, TextLeft, lineTop(layout, 1), "INFLECTION " + degreesCaption(*overlay.angle) + " DEG", TextScale,
             TextColour);
  }
  // Dividing by rampWidth - 1 makes the last column exactly 1. The ticks use the same scale, so
  // with 241 columns they fall on columns 0, 120 and 240.
  for (int x = 0; x < layout.rampWidth; ++x) {
    fillBox(image, layout.rampX + x, layout.rampY, 1, layout.rampHeight,
            shareColour(static_cast<double>(x) / (layout.rampWidth - 1)));
  }
  const int tickTop = layout.rampY + layout.rampHeight;
  for (auto [share, label] : {std::pair<double, std::string>{0, "0"}, {0.5, "0.5"}, {1, "1"}}) {
    int x = layout.rampX + static_cast<int>(std::lround(share * (layout.rampWidth - 1)));
    fillBox(image, x, tickTop, 1, 4, TextColour);
    // The gap after the last character is taken off, so that the visible text is centred on its
    // tick.
    int width = static_cast<int>(label.size()) * (GlyphWidth + 1) * TextScale - TextScale;
    drawText(image, x - width / 2, tickTop + 6, label, TextScale, TextColour);
  }
}

/// A value of a measure's ramp in three significant digits.
std::string valueCaption(double value) {
  char text[32];
  // 12.345 becomes 12.3, and numbers from 1000 up turn to exponent form: 1234 becomes 1.23e+03.
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

/// The measure's name and unit with its reach or angle, its wind or directions, and its ramp from
/// its least value at the left end to its largest at the right, ticks at both ends and halfway.
void drawMeasureLegend(RgbImage& image, const PreviewLayout& layout, const Overlay& overlay) {
  if (overlay.wind) {
    drawWindArrow(image, layout, overlay.wind);
  } else {
    drawRose(image, layout, overlay.rose);
  }
  static const std::pair<std::string_view, std::string_view> names[] = {
      {"depth", "DEPTH BELOW SURFACE"}, {"distance", "DISTANCE TO OBSTACLE"}, {"angle", "SHELTER ANGLE"},
      {"topex", "TOPEX"}};
  // A measure that the table does not list is captioned with its own name.
  std::string caption = overlay.measure;
  for (const auto& [measure, name] : names) {
    if (overlay.measure == measure) caption = name;
  }
  // An unlisted unit is written as it stands after a space, and an empty one adds nothing.
  std::string unit = overlay.unit == "degree" ? " DEG" : overlay.unit == "metre" ? " M" : overlay.unit == "foot" ? " FT"
                     : overlay.unit.empty()  ? ""
                                             : " " + overlay.unit;
  // These two measures are captioned with their reach, as in TOPEX, REACH 500 M; an empty reach or
  // none reads ALL UPWIND. Other measures show the inflection angle when there is one.
  if (overlay.measure == "angle" || overlay.measure == "topex") {
    caption += overlay.reach.empty() || overlay.reach == "none" ? ", ALL UPWIND" : ", REACH " + overlay.reach + " M";
  } else if (overlay.angle) {
    caption += ", " + degreesCaption(*overlay.angle) + " DEG";
  }
  drawText(image, TextLeft, lineTop(layout, 0), caption, TextScale, TextColour);
  // A wind takes precedence over a rose, as it does for the arrow above. With neither, the line is
  // empty and drawText draws nothing.
  std::string detail = overlay.wind       ? "WIND FROM " + degreesCaption(overlay.wind->direction) + " DEG"
                       : overlay.rose.empty() ? ""
                       : overlay.roseWeighed  ? "MEAN OVER " + std::to_string(overlay.rose.size()) + " WINDS"
                                              : "SUM OF " + std::to_string(overlay.rose.size()) + " WINDS";
  drawText(image, TextLeft, lineTop(layout, 1), detail, TextScale, TextColour);
  for (int x = 0; x < layout.rampWidth; ++x) {
    fillBox(image, layout.rampX + x, layout.rampY, 1, layout.rampHeight,
            shareColour(static_cast<double>(x) / (layout.rampWidth - 1)));
  }
  const int tickTop = layout.rampY + layout.rampHeight;
  double middle = (overlay.least + overlay.largest) / 2;
  // Only the last label carries the unit. It is placed by the width of its number alone, so a
  // longer unit extends to the right without moving the number.
  for (auto [share, label] : {std::pair{0.0, valueCaption(overlay.least)}, {0.5, valueCaption(middle)},
                              {1.0, valueCaption(overlay.largest) + unit}}) {
    int x = layout.rampX + static_cast<int>(std::lround(share * (layout.rampWidth - 1)));
    fillBox(image, x, tickTop, 1, 4, TextColour);
    int width = static_cast<int>(label.size()) * (GlyphWidth + 1) * TextScale - TextScale;
    // The last label ends at the ramp's end, with its unit after the number.
    int left = share < 1 ? x - width / 2 : x - static_cast<int>(valueCaption(overlay.largest).size()) * (GlyphWidth + 1) *
                                                     TextScale / 2;
    drawText(image, left, tickTop + 6, label, TextScale, TextColour);
  }
}

}  // namespace

// Unlike set, this does not check its bounds: x and y must lie inside the picture.
Rgb RgbImage::at(int x, int y) const {
  std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

void RgbImage::set(int x, int y, Rgb colour) {
  // Pixels outside are dropped, so the circle, arrow and petal loops need no clipping of their
  // own.
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  pixels[i] = colour.r;
  pixels[i + 1] = colour.g;
  pixels[i + 2] = colour.b;
}

// Both counts must be at least 1, as they are divisors here. Either shrink or scale is set, and
// the other keeps its default, so a raster is reduced or enlarged but not both.
PreviewLayout previewLayout(int columns, int rows, OverlayKind kind) {
  PreviewLayout layout;
  int side = std::max(columns, rows);
  if (side > PreviewMaxSide) {
    // Rounded up, so that the longer side fits PreviewMaxSide after gridCells has rounded up in
    // turn.
    layout.shrink = (side + PreviewMaxSide - 1) / PreviewMaxSide;
  } else {
    // The least whole scale that makes the map PreviewMinWidth wide, unless the longer side would
    // then pass PreviewMaxSide; a tall narrow raster may therefore stay narrower than the picture.
    layout.scale = std::clamp((PreviewMinWidth + columns - 1) / columns, 1, std::max(1, PreviewMaxSide / side));
  }
  layout.mapWidth = gridCells(columns, layout.shrink) * layout.scale;
  layout.mapHeight = gridCells(rows, layout.shrink) * layout.scale;
  bool shares = kind != OverlayKind::Classes;  // a ramp in the legend
  // The legend can need more width than the map, which stays at the left with background beside
  // it.
  layout.width = std::max({layout.mapWidth, PreviewMinWidth, shares ? ShareLegendWidth : 0});
  layout.legendTop = layout.mapHeight;
  layout.height = layout.mapHeight + (shares ? ShareLegendHeight : LegendHeight);
  layout.arrowRadius = 30;
  layout.arrowX = 44;
  layout.arrowY = layout.legendTop + 48;
  if (shares) {
    layout.rampX = TextLeft;
    layout.rampY = layout.legendTop + 56;
    layout.rampWidth = 241;
    layout.rampHeight = 12;
  }
  return layout;
}

RgbImage previewImage(const PreviewLayout& layout, const ElevationGrid& elevations, const Overlay& overlay) {
  RgbImage image{layout.width, layout.height, {}};
  // The buffer must have its full size before anything is drawn, since set writes by index.
  image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3, 0);
  fillBox(image, 0, 0, image.width, image.height, Background);
  drawMap(image, layout, elevations, overlay);
  // legendTop equals mapHeight, so the rule takes the first row below the map and hides none of
  // it.
  fillBox(image, 0, layout.legendTop, image.width, 1, Rule);
  if (overlay.kind == OverlayKind::Classes) {
    drawClassLegend(image, layout, overlay.wind);
  } else if (overlay.kind == OverlayKind::Shares) {
    drawShareLegend(image, layout, overlay);
  } else {
    drawMeasureLegend(image, layout, overlay);
  }
  return image;
}

}  // namespace leemap::tools
