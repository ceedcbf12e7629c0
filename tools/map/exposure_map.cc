#include "map/exposure_map.h"

#include <gdal.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/class_raster.h"
#include "common/gdal_errors.h"
#include "common/tool_messages.h"
#include "map/elevation_source.h"
#include "map/progress_meter.h"
#include "map/wind_list.h"
#include "map/wind_passes.h"
#include "map/wind_rose.h"
#include "map/worker_pool.h"

namespace leemap::tools {
namespace {

constexpr std::string_view Me = "leemap-map";
/// Room in GDAL's block cache beyond the rows of blocks of the input and of the output.
constexpr std::size_t CacheMargin = std::size_t{4} << 20;

/// The shortest text that reads back as the number.
std::string shortestText(double value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

/// The share band of a rose: "Share of the wind from which the cell is protected, wind rose of 16
/// directions, inflection angle 6 degrees", each line's direction in LEEMAP_WIND and its weight in
/// LEEMAP_WEIGHTS, in the rose's order, and LEEMAP_ANGLE.
void describeRose(ClassRasterLayout& layout, const WindRose& rose, std::size_t winds, RealNum angle) {
  std::string directions, weights, inflection = degreesText(angle);
  for (const RoseLine& line : rose.lines) {
    if (!directions.empty()) {
      directions += ',';
      weights += ',';
    }
    directions += degreesText(line.direction);
    weights += shortestText(line.weight);
  }
  layout.shares = true;
  layout.bands.push_back({"Share of the wind from which the cell is protected, wind rose of " + std::to_string(winds) +
                              (winds == 1 ? " direction" : " directions") + ", inflection angle " + inflection +
                              " degrees",
                          {{std::string(WindItem), directions},
                           {std::string(WeightsItem), weights},
                           {std::string(AngleItem), inflection}}});
}

/// The rose's lines as the shares add them: those of a weight above 0, each with its wind among
/// the run's.
std::vector<ShareTerm> shareTerms(const WindRose& rose, const std::vector<RealNum>& winds) {
  std::vector<ShareTerm> terms;
  for (const RoseLine& line : rose.lines) {
    if (line.weight == 0) continue;
    auto wind = std::find_if(winds.begin(), winds.end(), [&](RealNum w) { return sameWind(w, line.direction); });
    terms.push_back({static_cast<int>(wind - winds.begin()), line.weight});
  }
  return terms;
}

}  // namespace

ToolStatus runExposureMap(const MapRequest& request, std::ostream& err) {
  ToolMessages messages(Me, err, request.output.quiet);
  GdalErrors gdal;
  std::optional<OutputFormat> format =
      outputFormat(request.output, request.target, messages, request.rose ? GDT_Float32 : GDT_Byte);
  if (!format) return UsageError;
  int threads = request.threads > 0 ? request.threads : availableCores();
  compressOnThreads(*format, threads);
  for (const std::string& note : request.windNotes) messages.note(note);
  std::string problem;

  std::vector<RealNum> winds = request.winds;
  std::optional<WindRose> rose;
  if (request.rose) {
    rose = readWindRose(*request.rose, problem);
    if (!rose) {
      messages.failure(problem);
      return UsageError;
    }
    for (const std::string& note : rose->notes) messages.note(note);
    winds = roseDirections(*rose);
  }

  ToolStatus status = Written;
  std::unique_ptr<ElevationSource> source = ElevationSource::open(request.source, request.band, messages, status);
  if (!source) return status;
  source->decodeOnThreads(threads);
  ProgressMeter meter(messages, ProgressMeter::styleFor(request.output.quiet, request.progressLines));
  // A copy-only format spends about as long on the copy as on the sweeps; other formats finish
  // their files at the end.
  double sweepShare = writtenByCopy(*format) ? 0.5 : 0.99;
  std::unique_ptr<WindPasses> passes =
      WindPasses::plan({request.source, source.get(), winds, request.angle, threads, &messages, &meter, sweepShare});
  if (!passes) return SourceRefused;

  ClassRasterLayout layout;
  layout.columns = source->geometry().columns;
  layout.rows = source->geometry().rows;
  layout.transform = source->transform();
  layout.srs = source->spatialReference();
  if (rose) {
    describeRose(layout, *rose, winds.size(), request.angle);
  } else {
    for (RealNum wind : winds) describeWind(layout, wind, request.angle);
  }
  std::vector<std::string> inputs = source->files();
  if (request.rose) inputs.push_back(*request.rose);
  std::unique_ptr<ClassRasterWriter> writer = ClassRasterWriter::create(
      request.target, request.output.overwrite, inputs, *format, layout, messages, problem, status);
  if (!writer) {
    messages.failure(problem);
    return status;
  }
  // Enough for a row of blocks of the input and of each band a pass writes, so that no block is
  // written before it is complete.
  std::size_t writtenBands = rose ? 1 : static_cast<std::size_t>(passes->widestPass());
  GDALSetCacheMax64(static_cast<GIntBig>(
      2 * (source->blockRowBytes() + writtenBands * writer->bandBlockRowBytes()) + CacheMargin));

  meter.update(0);
  status = rose ? passes->writeShares(shareTerms(*rose, winds), rose->totalWeight, *writer)
                : passes->writeBands(*writer);
  GdalErrors::sayWarnings(messages);
  if (status != Written) return status;
  ProgressMeter::Part copy{&meter, sweepShare, 0.99};
  bool finished = writer->finish(ProgressMeter::gdalProgress, &copy, problem);
  GdalErrors::sayWarnings(messages);
  if (!finished) {
    messages.failure(problem);
    return TargetNotWritten;
  }
  meter.update(1);
  if (!source->someCellWithData()) {
    messages.note(request.source + " has no cell with data: every cell of " + request.target + " is " +
                  (rose ? "-1" : "0") + ", no data");
  }
  return Written;
}

}  // namespace leemap::tools
