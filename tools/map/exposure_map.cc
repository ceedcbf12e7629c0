#include "map/exposure_map.h"

#include <gdal.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/class_raster.h"
#include "common/gdal_errors.h"
#include "common/tool_messages.h"
#include "map/elevation_source.h"
#include "map/map_sweep.h"
#include "map/progress_meter.h"

namespace leemap::tools {
namespace {

constexpr std::string_view Me = "leemap-map";
/// Room in GDAL's block cache beyond one row of blocks of the input and of the output.
constexpr std::size_t CacheMargin = std::size_t{4} << 20;

/// Where processing row k of the sweep lies in the rasters as they are stored.
struct StoredOrder {
  int rows = 0;
  int columns = 0;
  bool rowsTopDown = true;
  bool southRowFirst = false;
  bool reversed = false;  // processing column 1 is the stored row's last cell

  int storedRow(int k) const {
    int fromNorth = rowsTopDown ? k - 1 : rows - k;
    return southRowFirst ? rows - 1 - fromNorth : fromNorth;
  }
  int storedColumn(int position) const { return reversed ? columns - 1 - position : position; }
};

StoredOrder storedOrder(const ElevationSource& source, const MapSweep& sweep) {
  const RasterGeometry& geometry = source.geometry();
  return {geometry.rows, geometry.columns, sweep.rowsTopDown(), source.southRowFirst(),
          sweep.columnsLeftToRight() == source.eastColumnFirst()};
}

/// Reads, classifies and writes every row in processing order.
ToolStatus classifyRows(const std::string& sourcePath, ElevationSource& source, MapSweep& sweep,
                        ClassRasterWriter& writer, ProgressMeter& meter, double share, ToolMessages& messages) {
  StoredOrder order = storedOrder(source, sweep);
  auto columns = static_cast<std::size_t>(order.columns);
  ElevationRow elevations;
  std::vector<uint8_t> stored(columns);
  std::string problem;
  for (int k = 1; k <= order.rows; ++k) {
    int row = order.storedRow(k);
    if (!source.readRow(row, order.reversed, elevations, problem)) {
      messages.failure(problem);
      return SourceUnreadable;
    }
    int position = -1;
    const uint8_t* classes = sweep.classifyRow(k, elevations, problem, position);
    if (classes == nullptr) {
      std::string where = position < 0 ? "" : " (pixel " + std::to_string(order.storedColumn(position)) + ", line " +
                                                  std::to_string(row) + ")";
      messages.failure(sourcePath + ": " + problem + where);
      return SourceRefused;
    }
    if (order.reversed) {
      std::reverse_copy(classes, classes + columns, stored.begin());
    } else {
      std::copy(classes, classes + columns, stored.begin());
    }
    if (!writer.writeRow(row, stored.data(), problem)) {
      messages.failure(problem);
      return TargetNotWritten;
    }
    meter.update(share * k / order.rows);
  }
  return Written;
}

}  // namespace

ToolStatus runExposureMap(const MapRequest& request, std::ostream& err) {
  ToolMessages messages(Me, err, request.output.quiet);
  GdalErrors gdal;
  std::optional<OutputFormat> format = outputFormat(request.output, messages);
  if (!format) return UsageError;
  std::string problem;

  ToolStatus status = Written;
  std::unique_ptr<ElevationSource> source = ElevationSource::open(request.source, messages, status);
  if (!source) return status;
  std::unique_ptr<MapSweep> sweep = MapSweep::start(source->geometry(), request.wind, request.angle, problem);
  if (!sweep) {
    messages.failure(request.source + ": " + problem);
    return SourceRefused;
  }

  ClassRasterLayout layout;
  layout.columns = source->geometry().columns;
  layout.rows = source->geometry().rows;
  layout.transform = source->transform();
  layout.srs = source->spatialReference();
  describeWind(layout, request.wind, request.angle);
  std::unique_ptr<ClassRasterWriter> writer =
      ClassRasterWriter::create(request.target, request.output.overwrite, source->files(), *format, layout, problem);
  if (!writer) {
    messages.failure(problem);
    return TargetNotWritten;
  }
  // Enough for a row of blocks of each raster, so that no block is written before it is complete.
  GDALSetCacheMax64(static_cast<GIntBig>(2 * (source->blockRowBytes() + writer->blockRowBytes()) + CacheMargin));

  ProgressMeter meter(messages, ProgressMeter::styleFor(request.output.quiet, request.progressLines));
  meter.update(0);
  // A copy-only format spends about as long on the copy as on the sweep; other formats finish
  // their files at the end.
  double sweepShare = format->copyOnly ? 0.5 : 0.99;
  status = classifyRows(request.source, *source, *sweep, *writer, meter, sweepShare, messages);
  if (status != Written) return status;
  ProgressMeter::Part copy{&meter, sweepShare, 0.99};
  if (!writer->finish(ProgressMeter::gdalProgress, &copy, problem)) {
    messages.failure(problem);
    return TargetNotWritten;
  }
  meter.update(1);
  return Written;
}

}  // namespace leemap::tools
