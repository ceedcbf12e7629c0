#include "map/exposure_map.h"

#include <gdal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/class_raster.h"
#include "common/gdal_errors.h"
#include "common/linear_units.h"
#include "common/tool_messages.h"
#include "map/elevation_source.h"
#include "map/machine_memory.h"
#include "map/measure_bands.h"
#include "map/progress_meter.h"
#include "map/true_north.h"
#include "map/wind_list.h"
#include "map/wind_passes.h"
#include "map/wind_rose.h"
#include "map/worker_pool.h"

namespace leemap::tools {
namespace {

constexpr std::string_view Me = "leemap-map";
/// Room in GDAL's block cache beyond the rows of blocks of the input and of the output.
constexpr std::size_t CacheMargin = std::size_t{4} << 20;
/// What GDAL and the program hold in any run, as measured on small rasters, beside what grows with
/// each band of the output (GDAL's bands, their descriptions and categories) and each thread (its
/// stack and what the allocator keeps for it: 4 to 7 MiB a thread more, from 8 threads to 15, in a
/// rose of 16 lines on 10000 x 10000 and 20000 x 20000 cells, whole or Float32 elevations).
constexpr uint64_t HeldByAnyRun = uint64_t{96} << 20;
constexpr uint64_t HeldForEachBand = uint64_t{1} << 19;
constexpr uint64_t HeldForEachThread = uint64_t{7} << 20;
/// What GDAL's copy into a format that it only copies adds of its own (COG's overviews, as
/// measured: some 270 MiB on 20000 x 20000 cells, hardly less on 10000 x 10000).
constexpr uint64_t HeldByACopy = uint64_t{320} << 20;

/// What a run holds at its largest, in its parts, worked out before it holds them.
struct RunHolding {
  std::vector<std::pair<std::string, uint64_t>> parts;

  uint64_t total() const {
    uint64_t total = 0;
    for (const auto& [what, bytes] : parts) total += bytes;
    return total;
  }
  std::string text() const {
    std::string text;
    for (const auto& [what, bytes] : parts) {
      if (bytes > 0) text += (text.empty() ? "" : ", ") + what + " " + memorySizeText(bytes);
    }
    return text;
  }
};

/// Nothing when the run may hold what it needs, else the reason: more than --max-memory allows,
/// or than the machine offers it now.
std::optional<std::string> beyondMemory(const RunHolding& holding, const MapRequest& request) {
  std::string bound = "--max-memory";
  std::optional<uint64_t> limit = request.maxMemory;
  if (!limit) limit = memoryBounds().least(&bound);
  if (!limit || holding.total() <= *limit) return std::nullopt;
  return request.source + ": the run would hold about " + memorySizeText(holding.total()) + " (" + holding.text() +
         "), more than the " + memorySizeText(*limit) + " of " + bound +
         (request.maxMemory ? "" : " (--max-memory SIZE sets the limit)");
}

/// The shortest text that reads back as the number.
std::string shortestText(double value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

/// The rose's directions and weights as the metadata lists them, in the rose's order.
std::pair<std::string, std::string> roseTexts(const WindRose& rose) {
  std::string directions, weights;
  for (const RoseLine& line : rose.lines) {
    if (!directions.empty()) {
      directions += ',';
      weights += ',';
    }
    directions += degreesText(line.direction);
    weights += shortestText(line.weight);
  }
  return {directions, weights};
}

/// The share band of a rose: "Share of the wind from which the cell is protected, wind rose of 16
/// directions, inflection angle 6 degrees", each line's direction in LEEMAP_WIND and its weight in
/// LEEMAP_WEIGHTS, in the rose's order, and LEEMAP_ANGLE.
void describeRose(ClassRasterLayout& layout, const WindRose& rose, std::size_t winds, RealNum angle) {
  std::string inflection = degreesText(angle);
  auto [directions, weights] = roseTexts(rose);
  layout.kind = BandKind::Shares;
  layout.bands.push_back({"Share of the wind from which the cell is protected, wind rose of " + std::to_string(winds) +
                              (winds == 1 ? " direction" : " directions") + ", inflection angle " + inflection +
                              " degrees",
                          {{std::string(WindItem), directions},
                           {std::string(WeightsItem), weights},
                           {std::string(AngleItem), inflection}},
                          {}});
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

/// The directions to sweep on the grid: the winds as given, or from true north turned by the
/// grid's convergence; nothing (said) where the source cannot give it. A run from the grid's top on
/// a grid far off true north is told of it.
std::optional<std::vector<RealNum>> gridWinds(const MapRequest& request, const ElevationSource& source,
                                              const std::vector<RealNum>& winds, double& convergence,
                                              ToolMessages& messages) {
  std::string problem;
  const RasterGeometry& geometry = source.geometry();
  std::optional<double> turn =
      gridConvergence(source.spatialReference(), source.transform(), geometry.columns, geometry.rows, problem);
  if (request.north != North::True) {
    if (!request.north && turn && std::fabs(*turn) > NotedConvergence) {
      messages.note("at the centre of " + request.source + " the top of its grid points " +
                    shortestText(std::round(std::fabs(*turn) * 1000) / 1000) + " degrees " +
                    (*turn > 0 ? "east" : "west") +
                    " of true north: --north true measures the directions from true north, --north grid from the "
                    "top of the grid, as now");
    }
    return winds;
  }
  if (!turn) {
    messages.failure(request.source + ": " + problem);
    return std::nullopt;
  }
  convergence = *turn;
  std::vector<RealNum> turned;
  for (RealNum wind : winds) turned.push_back(gridDirection(wind, convergence));
  return turned;
}

/// The measures the sweeps keep for each wind, in the order asked (topex keeps the angle), and how
/// they take them: the reach in the unit of the model's horizontal distances, the elevations'.
void keepMeasures(const MapRequest& request, LinearUnit unit, WindRun& run) {
  for (Measure measure : request.measures) run.kept.push_back(measure == Measure::Topex ? Measure::Angle : measure);
  auto keeps = [&](Measure measure) { return std::find(run.kept.begin(), run.kept.end(), measure) != run.kept.end(); };
  run.choice.fromObstacles = keeps(Measure::Depth) || keeps(Measure::Distance);
  run.choice.angle = keeps(Measure::Angle);
  if (request.reach) run.choice.reach.reach = *request.reach / metresPer(unit);
}

/// The run of the winds `swept` (as the grid takes them) over the source, on `threads` threads, its
/// passes making `progressShare` of the progress.
WindRun windRun(const MapRequest& request, ElevationSource& source, const std::vector<RealNum>& swept, int threads,
                ToolMessages& messages, ProgressMeter& meter, double progressShare) {
  WindRun run;
  run.sourcePath = request.source;
  run.source = &source;
  run.winds = swept;
  run.angle = request.angle;
  run.threads = threads;
  run.messages = &messages;
  run.meter = &meter;
  run.progressShare = progressShare;
  keepMeasures(request, source.geometry().elevationUnit, run);
  return run;
}

/// The winds of the run: those of --wind (of topex, its own directions), or the directions of the
/// rose of --rose, read with its notes; UsageError, said, where the rose cannot be read.
ToolStatus readWinds(const MapRequest& request, bool topex, std::vector<RealNum>& winds,
                     std::optional<WindRose>& rose, ToolMessages& messages) {
  winds = topex ? topexDirections() : request.winds;
  if (!request.rose) return Written;
  std::string problem;
  rose = readWindRose(*request.rose, problem);
  if (!rose) {
    messages.failure(problem);
    return UsageError;
  }
  for (const std::string& note : rose->notes) messages.note(note);
  winds = roseDirections(*rose);
  return Written;
}

/// The output's grid and bands: a band of classes or of measures for each wind, or one for all of
/// them (the shares of a rose, the means of its measures or topex), each described with its wind.
ClassRasterLayout layoutOf(const MapRequest& request, const ElevationSource& source, const std::vector<RealNum>& winds,
                           const std::optional<WindRose>& rose, double convergence) {
  ClassRasterLayout layout;
  layout.columns = source.geometry().columns;
  layout.rows = source.geometry().rows;
  layout.transform = source.transform();
  layout.srs = source.spatialReference();
  const bool measuring = !request.measures.empty();
  if (measuring) {
    MeasureBandsRun described;
    described.measures = request.measures;
    if (!rose) described.winds = winds;
    if (rose) described.rose = roseTexts(*rose), described.roseDirections = winds.size();
    if (request.angleGiven) described.angle = request.angle;
    described.reach = request.reach;
    described.unit = source.geometry().elevationUnit;
    described.north = request.north.value_or(North::Grid);
    described.convergence = convergence;
    describeMeasures(layout, described);
  } else if (rose) {
    describeRose(layout, *rose, winds.size(), request.angle);
  } else {
    for (RealNum wind : winds) describeWind(layout, wind, request.angle);
  }
  if (!measuring && request.north == North::True) {
    for (BandDescription& band : layout.bands) recordTrueNorth(band, convergence);
  }
  return layout;
}

/// GDAL's block cache: enough for a row of blocks of the input and of every band of the output,
/// which the last pass writes together, so that no block is written before it is complete: an
/// incomplete block pushed out of the cache is written, read back and written again.
std::size_t blockCacheBytes(const ElevationSource& source, const ClassRasterWriter& writer, std::size_t bands) {
  return 2 * (source.blockRowBytes() + bands * writer.bandBlockRowBytes()) + CacheMargin;
}

/// What the run will hold at its largest, with a block cache of `cache` bytes.
RunHolding runHolding(const ElevationSource& source, const ClassRasterWriter& writer, const OutputFormat& format,
                      const PassesHolding& passes, std::size_t cache, std::size_t bands, int threads) {
  // The cache holds no more than the bands of rows of the source being decoded (on two handles
  // where passes run side by side) and the rows of blocks of every band being written. Beside it:
  // the passes, and while the last one writes, the rows of blocks of every band that GDAL
  // compresses on its threads; or once they are done, GDAL's copy into the format of a raster
  // written by copy, a row of the copy's blocks of every band (or a quarter of its cache) read,
  // and as much again compressed, and a copy-only format's own work.
  uint64_t cached =
      std::min<uint64_t>(cache, passes.sources * source.blockRowBytes() + writer.blockRowBytes() + CacheMargin);
  uint64_t passing = passes.bytes + static_cast<uint64_t>(writer.blockRowBytes());
  uint64_t copying = writer.copyRowBytes() > 0 ? std::max<uint64_t>(writer.copyRowBytes(), cache / 4) * 2 : 0;
  if (format.copyOnly) copying += HeldByACopy;
  return {{{"GDAL and the program",
            HeldByAnyRun + HeldForEachBand * bands + HeldForEachThread * static_cast<uint64_t>(threads)},
           {"GDAL's block cache", cached},
           copying > passing ? std::pair{std::string("GDAL's copy into the format"), copying}
                             : std::pair{std::string("the passes' rows, sweeps and blocks"), passing}}};
}

/// Sweeps the winds and writes what the request asks for into the writer's bands: each wind's
/// classes or measures, the shares of a rose, or the means of its measures (of topex, over its
/// directions).
ToolStatus sweepIntoBands(const MapRequest& request, WindPasses& passes, const std::vector<RealNum>& winds,
                          const std::optional<WindRose>& rose, bool topex, ClassRasterWriter& writer) {
  const bool measuring = !request.measures.empty();
  if (measuring && (rose || topex)) {
    std::vector<MeanTerm> terms;
    if (rose) {
      for (const ShareTerm& term : shareTerms(*rose, winds)) terms.push_back({term.wind, term.weight});
    } else {
      for (std::size_t wind = 0; wind < winds.size(); ++wind) terms.push_back({static_cast<int>(wind), 1});
    }
    return passes.writeMeasureMeans(terms, topex, writer);
  }
  if (measuring) return passes.writeMeasureBands(writer);
  return rose ? passes.writeShares(shareTerms(*rose, winds), rose->totalWeight, writer) : passes.writeBands(writer);
}

/// Finishes the output, its copy into the format making the progress from `sweepShare` on, and
/// notes a source without a cell of data; TargetNotWritten, said, where the output cannot be finished.
ToolStatus finishOutput(const MapRequest& request, const ElevationSource& source, bool rose, ClassRasterWriter& writer,
                        ProgressMeter& meter, double sweepShare, ToolMessages& messages) {
  std::string problem;
  ProgressMeter::Part copy{&meter, sweepShare, 0.99};
  bool finished = writer.finish(ProgressMeter::gdalProgress, &copy, problem);
  GdalErrors::sayWarnings(messages);
  if (!finished) {
    messages.failure(problem);
    return TargetNotWritten;
  }
  meter.update(1);
  if (!source.someCellWithData()) {
    messages.note(request.source + " has no cell with data: every cell of " + request.target + " is " +
                  (!request.measures.empty() ? "NaN" : rose ? "-1" : "0") + ", no data");
  }
  return Written;
}

}  // namespace

ToolStatus runExposureMap(const MapRequest& request, std::ostream& err) {
  ToolMessages messages(Me, err, request.output.quiet);
  GdalErrors gdal;
  const bool measuring = !request.measures.empty();
  const bool topex = measuring && request.measures[0] == Measure::Topex;
  std::optional<OutputFormat> format =
      outputFormat(request.output, request.target, messages, request.rose || measuring ? GDT_Float32 : GDT_Byte);
  if (!format) return UsageError;
  int threads = request.threads > 0 ? request.threads : availableCores();
  compressOnThreads(*format, threads);
  for (const std::string& note : request.windNotes) messages.note(note);
  std::vector<RealNum> winds;
  std::optional<WindRose> rose;
  if (ToolStatus read = readWinds(request, topex, winds, rose, messages); read != Written) return read;

  ToolStatus status = Written;
  std::unique_ptr<ElevationSource> source = ElevationSource::open(request.source, request.band, messages, status);
  if (!source) return status;
  source->decodeOnThreads(threads);
  double convergence = 0;
  std::optional<std::vector<RealNum>> swept = gridWinds(request, *source, winds, convergence, messages);
  if (!swept) return SourceRefused;
  ProgressMeter meter(messages, ProgressMeter::styleFor(request.output.quiet, request.progressLines));
  // A copy-only format spends about as long on the copy as on the sweeps; other formats finish
  // their files at the end.
  double sweepShare = writtenByCopy(*format) ? 0.5 : 0.99;
  WindRun run = windRun(request, *source, *swept, threads, messages, meter, sweepShare);
  // Bands of classes or measures of several winds, or a band worked out from all of them.
  std::string problem;
  std::optional<PassesHolding> passesHolding = WindPasses::holding(run, rose || topex, problem);
  if (!passesHolding) {
    messages.failure(request.source + ": " + problem);
    return SourceRefused;
  }

  ClassRasterLayout layout = layoutOf(request, *source, winds, rose, convergence);
  std::vector<std::string> inputs = source->files();
  if (request.rose) inputs.push_back(*request.rose);
  std::unique_ptr<ClassRasterWriter> writer = ClassRasterWriter::create(
      request.target, request.output.overwrite, inputs, *format, layout, messages, problem, status);
  if (!writer) {
    messages.failure(problem);
    return status;
  }
  std::size_t cache = blockCacheBytes(*source, *writer, layout.bands.size());
  RunHolding holding = runHolding(*source, *writer, *format, *passesHolding, cache, layout.bands.size(), threads);
  if (std::optional<std::string> beyond = beyondMemory(holding, request)) {
    messages.failure(*beyond);
    return SourceRefused;
  }
  std::unique_ptr<WindPasses> passes = WindPasses::plan(run);
  if (!passes) return SourceRefused;
  GDALSetCacheMax64(static_cast<GIntBig>(cache));

  meter.update(0);
  status = sweepIntoBands(request, *passes, winds, rose, topex, *writer);
  GdalErrors::sayWarnings(messages);
  if (status != Written) return status;
  return finishOutput(request, *source, rose.has_value(), *writer, meter, sweepShare, messages);
}

}  // namespace leemap::tools
