/*
 * Recognises GDAL byte bands whose metadata marks them as signed, and finds their no-data value in
 * the signed range.
 */
#include "common/signed_bytes.h"

#include <gdal_priv.h>

#include <cmath>
#include <cstring>

namespace leemap::tools {

bool holdsSignedBytes(GDALRasterBand& band) {
  if (band.GetRasterDataType() != GDT_Byte) return false;
  const char* pixelType = band.GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
  return pixelType != nullptr && std::strcmp(pixelType, "SIGNEDBYTE") == 0;
}

std::optional<int> signedByteNoData(GDALRasterBand& band) {
  int hasNoData = 0;
  double noData = band.GetNoDataValue(&hasNoData);
  // The range test is negated so that NaN fails it too, before the cast to int. A fraction such as
  // -99.5 equals no byte and counts as no value.
  if (!hasNoData || !(noData >= -128 && noData <= 127) || std::trunc(noData) != noData) return std::nullopt;
  return static_cast<int>(noData);
}

}  // namespace leemap::tools
