#pragma once
// The results of the exposure model as a GDAL raster. Classes are Byte bands, one for each wind:
// 1 Protected, 2 Exposed, 0 where the elevations have no data (the band's no-data value), with a
// colour table in the classes' colours (where the format holds one for each band), the category
// names, a description and the wind in the band's metadata. The shares of a wind rose are one Float32 band: for each cell the share of the
// wind from which it is Protected, -1 where the elevations have no data (its no-data value).
// Written as a pending file set beside its target; a format that GDAL can only copy is first
// written as a work GeoTIFF of the set and then copied.

#include <gdal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/command_line.h"
#include "common/output_file.h"
#include "common/share_band.h"
#include "common/tool_messages.h"
#include "numeric/real_num.h"

class GDALDataset;
class OGRSpatialReference;

namespace leemap::tools {

/// The names of the categories 0, 1 and 2.
inline constexpr std::array<std::string_view, 3> ClassNames = {"no data", "Protected", "Exposed"};
inline constexpr uint8_t NoDataClass = 0;

/// The metadata items that name the wind of a band: its direction (a rose's directions), and the
/// inflection angle; a rose's weights are under WeightsItem (common/share_band.h).
inline constexpr std::string_view WindItem = "LEEMAP_WIND";
inline constexpr std::string_view AngleItem = "LEEMAP_ANGLE";

struct OutputFormat {
  std::string driver;
  std::vector<std::string> creationOptions;  // NAME=VALUE
  bool copyOnly = false;  // the driver writes copies of a whole dataset only (COG and the like)
};

/// The driver of that short name ("GTiff", "COG", ...) with the creation options; GeoTIFF is
/// tiled and DEFLATE-compressed at level 3 unless the options say otherwise. Nothing and the
/// reason when GDAL has no such driver or the driver cannot write rasters of the cell type.
std::optional<OutputFormat> outputFormat(std::string_view driver, const std::vector<std::string>& creationOptions,
                                         std::string& problem, GDALDataType cellType = GDT_Byte);

/// The same for the output options of a command line; a reason said on `messages` when there is
/// no such format.
std::optional<OutputFormat> outputFormat(const OutputOptions& options, ToolMessages& messages,
                                         GDALDataType cellType = GDT_Byte);

/// Lets a format that compresses its blocks on threads of its own (GeoTIFF, COG) use `threads`,
/// unless its creation options say otherwise.
void compressOnThreads(OutputFormat& format, int threads);

/// What a band says of itself besides its cells.
struct BandDescription {
  std::string description;
  std::vector<std::pair<std::string, std::string>> metadata;
};

struct ClassRasterLayout {
  int columns = 0;
  int rows = 0;
  std::array<double, 6> transform{};
  const OGRSpatialReference* srs = nullptr;  // none: the output has no coordinate system
  bool shares = false;                       // one share band instead of class bands
  std::vector<BandDescription> bands;        // one or more class bands, or the share band
};

/// A number of degrees as the metadata names it: the fixed form with 10 decimals, its zeros at the
/// end and a point left bare dropped (22.5, 200, 0.1).
std::string degreesText(RealNum degrees);

/// A class band for one wind, described as "Exposure to wind from 200 degrees, inflection angle 6
/// degrees", with LEEMAP_WIND 200 and LEEMAP_ANGLE 6.
void describeWind(ClassRasterLayout& layout, RealNum wind, RealNum angle);

/// The option that lets an output replace an existing file.
inline constexpr std::string_view ReplaceOption = "--overwrite";

class ClassRasterWriter {
 public:
  /// Creates the raster as a file set pending beside the target `path`; nothing and the reason
  /// when the target is no regular file the user may write, exists and `replace` is false, or is
  /// one of `inputs`, or when GDAL cannot create the raster.
  static std::unique_ptr<ClassRasterWriter> create(const std::string& path, bool replace,
                                                   const std::vector<std::string>& inputs, const OutputFormat& format,
                                                   const ClassRasterLayout& layout, std::string& problem);
  ~ClassRasterWriter();
  ClassRasterWriter(const ClassRasterWriter&) = delete;
  ClassRasterWriter& operator=(const ClassRasterWriter&) = delete;

  /// The bytes of one row of a band's blocks, and of every band's: the least that GDAL's cache
  /// must hold for the bands being written so that no block is written before it is complete.
  std::size_t bandBlockRowBytes() const;
  std::size_t blockRowBytes() const { return bandBlockRowBytes() * bands_; }

  /// Writes one row of classes to the first band, west to east as the raster stores them
  /// (columns cells).
  bool writeRow(int row, const uint8_t* cells, std::string& problem);

  /// Writes `count` rows from `firstRow` on to band `band` (from 1): classes as bytes, or shares
  /// as floats, rows after each other as the raster stores them.
  bool writeRows(int band, int firstRow, int count, const void* cells, std::string& problem);

  /// Whether its class bands have the colour table: a format may hold none for several bands
  /// (GeoTIFF), which keep their categories and no-data value.
  bool coloured() const { return coloured_; }

  /// A path for a work file of the run beside the output, removed with the output's pending files
  /// when the run fails or is broken off (a file that the run removes itself when done).
  std::string workPath(std::string_view name) const { return files_->workPath(name); }

  /// Completes the files, copying a copy-only format from the work file, and moves them into
  /// place; false and the reason when GDAL fails or a file may not move.
  bool finish(GDALProgressFunc progress, void* progressData, std::string& problem);

 private:
  ClassRasterWriter() = default;

  std::string target_;
  std::optional<PendingFileSet> files_;
  bool replace_ = false;
  std::vector<std::string> inputs_;
  OutputFormat format_;
  GDALDataset* dataset_ = nullptr;
  GDALDataType cellType_ = GDT_Byte;
  int columns_ = 0;
  int bands_ = 1;
  bool coloured_ = true;
  std::vector<int> rowsInBlockRows_;  // the rows written so far of each band's rows of blocks
  long failuresAtStart_ = 0;
};

}  // namespace leemap::tools
