#pragma once
// Sizes and cell values shared by the documentation, the exposure model and the row streams.

#include <array>
#include <cstdint>
#include <string_view>

namespace leemap {

/// The most rows and the most columns of a raster, and the size of every per-line array.
inline constexpr int32_t MaxCells = 3000;

/// The classes of a cell in the output image. The program's images hold Protected and Exposed; a
/// raster with cells without data (leemap-map's) holds WithoutData there.
inline constexpr uint8_t WithoutData = 0;
inline constexpr uint8_t Protected = 1;
inline constexpr uint8_t Exposed = 2;

/// The names of the classes by their codes, as the documentation and the tools' rasters give them.
inline constexpr std::array<std::string_view, 3> ClassNames = {"no data", "Protected", "Exposed"};

}  // namespace leemap
