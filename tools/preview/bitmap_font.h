#pragma once
// A 5 x 7 bitmap font of capitals, digits and a few signs, for the legend of a preview.

#include <array>
#include <cstdint>

namespace leemap::tools {

inline constexpr int GlyphWidth = 5;
inline constexpr int GlyphHeight = 7;

/// The rows of a character's glyph, top row first, the leftmost pixel in bit 4. Small letters
/// are drawn as capitals; a character without a glyph is drawn as a filled box.
std::array<uint8_t, GlyphHeight> glyph(char c);

}  // namespace leemap::tools
