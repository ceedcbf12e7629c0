#pragma once
// The rasters of a preview as raster files of any format that GDAL reads: the elevations given to
// leemap-map and a band it wrote, of classes or of the sheltered shares of a wind rose. Only
// regular files are opened, read-only. Their cells are read on the picture's grid through GDAL's
// overviews or its decimated reading (means for elevations and shares, the middle cell of each
// block for classes), strip by strip through a block cache of a few rows of blocks, so that
// memory is that of the picture whatever the size of the raster.

#include <memory>
#include <string>
#include <vector>

#include "preview/preview_inputs.h"

namespace leemap::tools {

/// The first band of the raster file as elevations, after its scale and offset; its no-data value
/// and NaN are no elevation. Nothing and a reason when it is no regular file, GDAL cannot open it,
/// or its cells are complex numbers. `files` are the files GDAL lists for it.
std::unique_ptr<ElevationInput> openRasterElevations(const std::string& path, std::vector<std::string>& files,
                                                     std::string& problem);

/// Band `band` (from 1) of the raster file: a Byte band of classes (0 no data, 1 Protected, 2
/// Exposed, its wind under LEEMAP_WIND and LEEMAP_ANGLE), or a floating-point band of shares (its
/// no-data value and NaN none, its rose under LEEMAP_WIND, LEEMAP_WEIGHTS and LEEMAP_ANGLE).
/// Nothing and a reason when the file is no regular file, GDAL cannot open it, it has no such band
/// or the band is of another type.
std::unique_ptr<ExposureInput> openRasterExposure(const std::string& path, int band, std::vector<std::string>& files,
                                                  std::string& problem);

}  // namespace leemap::tools
