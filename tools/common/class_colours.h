#pragma once
// The colours of the tools' pictures and colour tables, each defined once: the exposure classes
// (Protected cells blue, Exposed cells orange) and the ramp of the sheltered share of the wind.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace leemap::tools {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb ProtectedColour{30, 90, 230};
inline constexpr Rgb ExposedColour{240, 110, 20};

/// The ramp of a share from 0 to 1: evenly spaced control points from dark violet through blue and
/// teal to yellow. Its lightness rises steadily and its hues stay apart for the common kinds of
/// colour blindness, so that a share reads the same in grey and to every eye.
inline constexpr std::array<Rgb, 9> ShareRamp = {{{68, 1, 84},
                                                  {72, 40, 120},
                                                  {59, 82, 139},
                                                  {44, 114, 142},
                                                  {33, 145, 140},
                                                  {40, 174, 128},
                                                  {94, 201, 98},
                                                  {173, 220, 48},
                                                  {253, 231, 37}}};

/// The ramp's colour of a share, interpolated linearly between its control points; a share
/// beyond 0 to 1 takes the colour of the nearer end (NaN that of 0).
inline Rgb shareColour(double share) {
  constexpr std::size_t spans = ShareRamp.size() - 1;
  double at = (share > 0 ? std::min(share, 1.0) : 0.0) * static_cast<double>(spans);
  std::size_t low = std::min(static_cast<std::size_t>(at), spans - 1);
  double t = at - static_cast<double>(low);
  auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
  const Rgb &from = ShareRamp[low], &to = ShareRamp[low + 1];
  return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

}  // namespace leemap::tools
