/*
 * Converts a raster and its documentation into a GDAL class raster in one pass. runExport settles
 * the format, opens the source, works out the georeferencing, describes the layout and creates the
 * writer, and copyCells then moves the rows across. Each step depends on the ones before it and
 * ends the run with its own status on failure, so the target's writer is created only once the
 * source has been accepted.
 */
#include "export/export_raster.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/class_raster.h"
#include "common/gdal_errors.h"
#include "common/grid_extent.h"
#include "common/source_file.h"
#include "common/tool_messages.h"
#include "export/program_output.h"

namespace leemap::tools {
namespace {

constexpr std::string_view Me = "leemap-export";
// 4 MiB (4194304 bytes), added to the block cache beyond the rows of blocks being written.
constexpr std::size_t CacheMargin = std::size_t{4} << 20;

/// The georeferencing that the documentation gives: its extent over its cells, north row first.
std::array<double, 6> documentedTransform(const Documentation& doc) {
  // The origin is the north-west corner, and the cell height is negative because rows run south.
  // An extent of 0 to 300 by 0 to 100 in 100 columns and 50 rows gives {0, 3, 0, 100, 0, -2}.
  return {doc.minX, (doc.maxX - doc.minX) / doc.columns, 0, doc.maxY, 0, -(doc.maxY - doc.minY) / doc.rows};
}

/// Whether the raster `like` is the grid of the documentation: a north-up grid of the same cells
/// whose edges agree with the documentation's to the 11 digits that leemap writes of them.
bool sameGrid(GDALDataset& like, const Documentation& doc, std::array<double, 6>& transform) {
  std::array<double, 6> likeTransform{};
  // The size tests are negated so that NaN fails them. Here the cell height must be negative,
  // since the documented rows start in the north.
  if (like.GetGeoTransform(likeTransform.data()) != CE_None || likeTransform[2] != 0 || likeTransform[4] != 0 ||
      !(likeTransform[1] > 0) || !(likeTransform[5] < 0) || like.GetRasterXSize() != doc.columns ||
      like.GetRasterYSize() != doc.rows) {
    return false;
  }
  GridExtent extent = gridExtent(likeTransform, doc.columns, doc.rows);
  // The tolerance grows with the coordinate: an edge at 5000000 may differ by 0.0005. Below 1000
  // the floor of 1e-7 takes over, so that edges at or near 0 can still agree.
  auto agrees = [](double a, double b) { return std::fabs(a - b) <= std::fmax(1e-7, 1e-10 * std::fabs(b)); };
  if (!agrees(extent.minX, doc.minX) || !agrees(extent.maxX, doc.maxX) || !agrees(extent.minY, doc.minY) ||
      !agrees(extent.maxY, doc.maxY)) {
    return false;
  }
  // Written only on success: the caller passes a transform that already holds the documented
  // values and keeps them when the grids differ.
  transform = likeTransform;
  return true;
}

/// The output's coordinate system and georeferencing, from --like or from the documentation.
struct Georeference {
  std::array<double, 6> transform{};
  OGRSpatialReference srs;
  bool hasSrs = false;
  std::vector<std::string> likeFiles;
};

// Starts from the documented georeferencing and lets --like improve on it. Only a --like raster
// that cannot be read is a failure; a missing coordinate system or a different grid just earns a
// note.
ToolStatus georeference(const ExportRequest& request, const ProgramOutput& output, Georeference& result,
                        ToolMessages& messages) {
  const Documentation& doc = output.doc();
  result.transform = documentedTransform(doc);
  if (request.like) {
    const std::string& like = *request.like;
    if (std::optional<std::string> problem = unreadableSource(like)) {
      messages.failure(*problem);
      return SourceUnreadable;
    }
    GDALDatasetUniquePtr dataset(GDALDataset::Open(like.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!dataset) {
      messages.failure("cannot read " + like + " as a raster" + GdalErrors::lastFailure());
      return SourceUnreadable;
    }
    char** files = dataset->GetFileList();
    // The names are kept so that runExport can count them among the inputs, which the target must
    // not overwrite. The list belongs to the caller, hence the copies and CSLDestroy.
    for (char** file = files; file != nullptr && *file != nullptr; ++file) result.likeFiles.emplace_back(*file);
    CSLDestroy(files);
    const OGRSpatialReference* srs = dataset->GetSpatialRef();
    if (srs != nullptr && !srs->IsEmpty()) {
      // Copied, because the dataset owns its reference and closes at the end of this branch.
      result.srs = *srs;
      result.hasSrs = true;
    } else {
      messages.note(like + " has no coordinate system; neither has the output");
    }
    if (!sameGrid(*dataset, doc, result.transform)) {
      messages.note(like + " is not on the grid of " + output.docPath() + "; the georeferencing comes from " +
                    output.docPath());
    }
    // With --like given, the documentation's reference system is not consulted, even when that
    // raster has none.
    return Written;
  }
  std::optional<std::string> system = coordinateSystemOf(doc.refSystem);
  if (system && result.srs.SetFromUserInput(system->c_str()) == OGRERR_NONE) {
    // EPSG:4326 puts latitude first, while the transform gives x as longitude; the traditional
    // order makes the two agree.
    result.srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    result.hasSrs = true;
  } else {
    messages.note("the reference system \"" + doc.refSystem + "\" of " + output.docPath() +
                  " names no coordinate system; the output has none (--like SRC gives it that of SRC)");
  }
  return Written;
}

/// The raster that leemap wrote; nothing, with the reason said and `status` set, when it cannot be
/// read or its extent encloses no cells.
std::unique_ptr<ProgramOutput> openOutput(const std::string& name, ToolMessages& messages, ToolStatus& status) {
  std::string problem;
  std::unique_ptr<ProgramOutput> output = ProgramOutput::open(name, problem, status);
  if (!output) {
    messages.failure(problem);
    return nullptr;
  }
  const Documentation& doc = output->doc();
  // Negated so that NaN edges are refused too. What passes has a positive width and height, which
  // documentedTransform turns into cell sizes.
  if (!(doc.maxX > doc.minX) || !(doc.maxY > doc.minY)) {
    messages.failure(output->docPath() + ": its extent encloses no cells");
    status = SourceRefused;
    return nullptr;
  }
  return output;
}

/// The class raster of the output, its band named by the wind of its title where it names one.
ClassRasterLayout layoutOf(const ProgramOutput& output, const Georeference& georef, ToolMessages& messages) {
  const Documentation& doc = output.doc();
  ClassRasterLayout layout;
  layout.columns = doc.columns;
  layout.rows = doc.rows;
  layout.transform = georef.transform;
  // The layout only points at the reference system, so `georef` must outlive every use of the
  // layout.
  layout.srs = georef.hasSrs ? &georef.srs : nullptr;
  if (std::optional<TitleWind> wind = windOfTitle(doc.title)) {
    describeWind(layout, wind->direction, wind->angle);
  } else {
    layout.bands.push_back({"Exposure classes", {}});
    messages.note("the title of " + output.docPath() + " names no wind; the output's metadata names none");
  }
  return layout;
}

/// Copies the output's cells into the writer row by row and finishes it; cells of other values
/// than the classes are written as they are, and counted in a warning.
ToolStatus copyCells(ProgramOutput& output, ClassRasterWriter& writer, ToolMessages& messages) {
  // Room for two rows of blocks and the margin: with 1000000 bytes in a row of blocks the limit is
  // 6194304 bytes. It holds for GDAL as a whole, not just for this writer.
  GDALSetCacheMax64(static_cast<GIntBig>(2 * writer.blockRowBytes() + CacheMargin));
  const Documentation& doc = output.doc();
  std::vector<uint8_t> cells(static_cast<std::size_t>(doc.columns));
  long long otherValues = 0;
  std::string problem;
  for (int row = 0; row < doc.rows; ++row) {
    // readRow has no row argument and gives the next row of the image, so it must be called
    // exactly once for each row, in order, to stay in step with writeRow.
    if (!output.readRow(cells.data(), problem)) {
      messages.failure(problem);
      return SourceUnreadable;
    }
    otherValues += std::count_if(cells.begin(), cells.end(), [](uint8_t cell) { return cell > Exposed; });
    if (!writer.writeRow(row, cells.data(), problem)) {
      messages.failure(problem);
      return TargetNotWritten;
    }
  }
  bool finished = writer.finish(nullptr, nullptr, problem);
  // Said before the result is looked at, so that GDAL's warnings appear ahead of a failure too.
  GdalErrors::sayWarnings(messages);
  if (!finished) {
    messages.failure(problem);
    return TargetNotWritten;
  }
  if (otherValues > 0) {
    messages.warning(std::to_string(otherValues) + " cells of " + output.docPath() +
                     " hold other values than 0, 1 and 2; they are written as they are");
  }
  return Written;
}

}  // namespace

ToolStatus runExport(const ExportRequest& request, std::ostream& err) {
  ToolMessages messages(Me, err, request.output.quiet);
  GdalErrors gdal;
  // Settled before any source is opened, so a format that cannot be used ends the run without
  // reading.
  std::optional<OutputFormat> format = outputFormat(request.output, request.target, messages);
  if (!format) return UsageError;
  ToolStatus status = Written;
  std::unique_ptr<ProgramOutput> output = openOutput(request.name, messages, status);
  if (!output) return status;
  Georeference georef;
  status = georeference(request, *output, georef, messages);
  if (status != Written) return status;

  // The source's own files and those of the --like raster go to the writer together, as files that
  // the target may not be.
  std::vector<std::string> inputs = output->files();
  inputs.insert(inputs.end(), georef.likeFiles.begin(), georef.likeFiles.end());
  ClassRasterLayout layout = layoutOf(*output, georef, messages);
  std::string problem;
  std::unique_ptr<ClassRasterWriter> writer = ClassRasterWriter::create(
      request.target, request.output.overwrite, inputs, *format, layout, messages, problem, status);
  if (!writer) {
    messages.failure(problem);
    return status;
  }
  return copyCells(*output, *writer, messages);
}

}  // namespace leemap::tools
