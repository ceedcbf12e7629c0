#pragma once
// The results of the exposure model as a GDAL raster. Classes are Byte bands, one for each wind:
// 1 Protected, 2 Exposed, 0 where the elevations have no data (the band's no-data value), with a
// colour table of the three classes in their colours (where the format holds one for each band),
// the category names, a description, the wind and the names of the classes in the band's
// metadata. The shares of a wind rose are one Float32 band: for each cell the share of the wind
// from which it is Protected, -1 where the elevations have no data (its no-data value). The shelter
// measures are Float32 bands, NaN where a cell has no measure (see common/measure_band.h).
//
// Written as a pending file set beside its target, under the target's lock from the check of what
// stands there to the last rename, either by the format itself or, for a format that GDAL can
// only copy (or copies more faithfully), as a work GeoTIFF of the set that is then copied. Before
// anything else is written, a small raster of the same bands is written the same way and read
// back: a format and options that do not give back every band, every cell exactly, are refused.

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
#include "common/measure_band.h"
#include "common/output_file.h"
#include "common/share_band.h"
#include "common/tool_messages.h"
#include "common/tool_status.h"
#include "numeric/real_num.h"
#include "raster/raster_grid.h"

class GDALDataset;
class OGRSpatialReference;

namespace leemap::tools {

/// The metadata items of a class band that name them in the file itself, for formats that keep
/// category names only beside it (a GeoTIFF's .aux.xml): LEEMAP_CLASS_0 "no data", ...
inline constexpr std::string_view ClassNameItemPrefix = "LEEMAP_CLASS_";

/// The metadata items that name the wind of a band: its direction (a rose's directions), and the
/// inflection angle; a rose's weights are under WeightsItem (common/share_band.h).
inline constexpr std::string_view WindItem = "LEEMAP_WIND";
inline constexpr std::string_view AngleItem = "LEEMAP_ANGLE";

struct OutputFormat {
  std::string driver;
  std::vector<std::string> creationOptions;  // NAME=VALUE
  std::vector<std::string> givenOptions;     // those of the user, which a refusal names
  bool creates = true;    // the driver writes a dataset band by band
  bool copyOnly = false;  // the driver writes copies of a whole dataset only (COG and the like)
};

/// The driver of that short name ("GTiff", "COG", ...) with the creation options; GeoTIFF and
/// COG are DEFLATE-compressed at level 3, a GeoTIFF tiled, unless the options say otherwise.
/// Nothing and the reason when GDAL has no such driver or the driver cannot write rasters of the
/// cell type.
std::optional<OutputFormat> outputFormat(std::string_view driver, const std::vector<std::string>& creationOptions,
                                         std::string& problem, GDALDataType cellType = GDT_Byte);

/// The same for the output options of a command line, the format chosen from the extension of
/// `target` when the options name none (common/gdal_formats.h); a reason said on `messages` when
/// there is no such format.
std::optional<OutputFormat> outputFormat(const OutputOptions& options, const std::string& target,
                                         ToolMessages& messages, GDALDataType cellType = GDT_Byte);

/// Whether the format is written as a work GeoTIFF and then copied (COG and the like); other
/// formats are tried written by themselves first.
bool writtenByCopy(const OutputFormat& format);

/// Lets a format that compresses its blocks on threads of its own (GeoTIFF, COG) use `threads`,
/// unless its creation options say otherwise.
void compressOnThreads(OutputFormat& format, int threads);

/// What a band says of itself besides its cells.
struct BandDescription {
  std::string description;
  std::vector<std::pair<std::string, std::string>> metadata;
  std::string unit = {};  // of its values, where they have one
};

/// What the bands of a raster hold: classes (Byte), the share of a wind rose or shelter measures
/// (Float32).
enum class BandKind : uint8_t { Classes, Shares, Measures };

struct ClassRasterLayout {
  int columns = 0;
  int rows = 0;
  std::array<double, 6> transform{};
  const OGRSpatialReference* srs = nullptr;  // none: the output has no coordinate system
  BandKind kind = BandKind::Classes;
  std::vector<BandDescription> bands;  // one or more class bands, the share band, or measure bands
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
  /// Creates the raster as a file set pending beside the target `path`; nothing, the reason and
  /// the status when another run holds the target's lock, when the target is neither a regular
  /// file the user may write nor a link, exists and `replace` is false, or is (or leads to) one of
  /// `inputs`, or when GDAL cannot create the raster (TargetNotWritten), or when the format and
  /// its options cannot hold the bands exactly (UsageError). Says on `messages` GDAL's warnings,
  /// what the format cannot keep of the layout besides the cells and the georeferencing (a colour
  /// table, category names, descriptions, metadata), and the notes of the files (those of killed
  /// runs removed; on finish, side files left from a removed output replaced).
  static std::unique_ptr<ClassRasterWriter> create(const std::string& path, bool replace,
                                                   const std::vector<std::string>& inputs, const OutputFormat& format,
                                                   const ClassRasterLayout& layout, ToolMessages& messages,
                                                   std::string& problem, ToolStatus& status);
  ~ClassRasterWriter();
  ClassRasterWriter(const ClassRasterWriter&) = delete;
  ClassRasterWriter& operator=(const ClassRasterWriter&) = delete;

  /// The bytes of one row of a band's blocks, and of every band's: the least that GDAL's cache
  /// must hold for the bands being written so that no block is written before it is complete.
  std::size_t bandBlockRowBytes() const;
  std::size_t blockRowBytes() const { return bandBlockRowBytes() * bands_; }
  /// The bytes that GDAL holds at once to copy a raster written by copy into its format: a row of
  /// the copy's blocks of every band (its options' height of blocks, or the format's usual one, no
  /// taller than the raster); none for a raster written directly.
  std::size_t copyRowBytes() const;
  int bands() const { return bands_; }

  /// Writes one row of classes to the first band, west to east as the raster stores them
  /// (columns cells).
  bool writeRow(int row, const uint8_t* cells, std::string& problem);

  /// Writes `count` rows from `firstRow` on to every band at once, `cells[b]` those of band b + 1:
  /// classes as bytes, or shares as floats, rows after each other as the raster stores them. Each
  /// row of blocks is written out once, complete, with every band's cells.
  bool writeRows(int firstRow, int count, const std::vector<const void*>& cells, std::string& problem);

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
  ToolMessages* messages_ = nullptr;
  bool replace_ = false;
  std::vector<std::string> inputs_;
  OutputFormat format_;
  bool copied_ = false;  // written as a work GeoTIFF, copied into the format by finish()
  std::vector<std::string> copyOptions_;
  GDALDataset* dataset_ = nullptr;
  GDALDataType cellType_ = GDT_Byte;
  int columns_ = 0;
  int rows_ = 0;
  int bands_ = 1;
  std::vector<int> rowsInBlockRows_;  // the rows written so far of each row of blocks
  long failuresAtStart_ = 0;
};

}  // namespace leemap::tools
