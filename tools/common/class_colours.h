#pragma once
// The colours of the exposure classes, the same in every picture and every colour table that the
// tools make: Protected cells blue, Exposed cells orange.

#include <cstdint>

namespace leemap::tools {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb ProtectedColour{30, 90, 230};
inline constexpr Rgb ExposedColour{240, 110, 20};

}  // namespace leemap::tools
