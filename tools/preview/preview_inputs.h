#pragma once
// The two rasters a preview is drawn from, whatever files hold them: the program's image and
// documentation files, or, where the preview is built with GDAL, a raster file of any format
// that GDAL reads. Each is opened and checked first, and read on the picture's grid once the
// layout is known.

#include <memory>
#include <optional>
#include <string>

#include "common/tool_messages.h"
#include "preview/hillshade.h"
#include "preview/picture_grid.h"
#include "preview/raster_files.h"

namespace leemap::tools {

class ElevationInput {
 public:
  virtual ~ElevationInput() = default;
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  /// The ground size of a cell in the unit of the elevations; nothing when the raster gives no
  /// positive size.
  virtual std::optional<GroundCell> cell() const = 0;
  /// The elevations on the grid of blocks of shrink x shrink cells, for a raster whose cell() gives
  /// a size; false and a reason when they cannot be read.
  virtual bool read(int shrink, ElevationGrid& grid, std::string& problem) = 0;
};

class ExposureInput {
 public:
  virtual ~ExposureInput() = default;
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  virtual OverlayKind kind() const = 0;
  /// The classes or shares on the grid of blocks of shrink x shrink cells, with what the legend
  /// says; what the picture cannot show as the raster means it (values of no class, no wind
  /// named) is said on `messages`. False and a reason when the raster cannot be read.
  virtual bool read(int shrink, Overlay& overlay, ToolMessages& messages, std::string& problem) = 0;
};

/// The elevation raster of the program read whole; nothing and a reason as readElevationRaster.
std::unique_ptr<ElevationInput> openProgramElevations(const RasterPaths& paths, std::string& problem);

/// The exposure raster of the program read whole, `name` its raster name in messages.
std::unique_ptr<ExposureInput> openProgramClasses(const RasterPaths& paths, const std::string& name,
                                                  std::string& problem);

}  // namespace leemap::tools
