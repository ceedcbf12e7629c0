#pragma once
// Sizes and cell values shared by the documentation, the exposure model and the row streams.

#include <cstdint>

namespace leemap {

/// The most rows and the most columns of a raster, and the size of every per-line array.
inline constexpr int32_t MaxCells = 3000;

/// The class of a cell in the output image.
enum CellClass : uint8_t {
  Protected = 1,
  Exposed = 2,
};

}  // namespace leemap
