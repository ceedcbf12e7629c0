#pragma once
// Bands of signed bytes that GDAL hands out as unsigned: a file may mark its bytes as signed
// (PIXELTYPE=SIGNEDBYTE, as GeoTIFF does) where GDAL has no signed byte type of its own, and GDAL
// then reads -100 as 156 and compares the no-data value with the unsigned bytes.

#include <cstddef>
#include <optional>

class GDALRasterBand;

namespace leemap::tools {

/// Whether the band holds bytes that its file marks as signed and GDAL reads as unsigned.
bool holdsSignedBytes(GDALRasterBand& band);

/// The band's no-data value among the signed bytes, -128 to 127: GDAL's mask finds no cell of a
/// value below 0, which it takes as beyond the bytes.
std::optional<int> signedByteNoData(GDALRasterBand& band);

/// The values of signed bytes that GDAL read as unsigned: 128 to 255 are -128 to -1.
template <typename Value>
void restoreSigns(Value* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (values[i] >= 128) values[i] = static_cast<Value>(values[i] - 256);
  }
}

}  // namespace leemap::tools
