#pragma once
// The elevation raster of a run, opened through GDAL: its checks, its geometry and units, and its
// rows read one at a time, in either direction, decoded a band of whole rows of blocks at a time
// on several threads (map/block_rows.h). A raster whose
// type holds whole 16-bit values alone (8- and 16-bit integers without a scale or an offset) is
// read as such; any other as doubles; bytes that the file marks as signed, as signed. A cell is
// without data where the band's mask says so (its no-data value among them); a NaN is one too.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/georeferenced_grid.h"
#include "common/tool_messages.h"
#include "common/tool_status.h"
#include "numeric/real_num.h"

class GDALDataset;
class GDALRasterBand;
class OGRSpatialReference;

namespace leemap::tools {

class BlockRows;

/// What the exposure model needs to know of a raster's grid, and of the kind of its elevations.
struct RasterGeometry : GeoreferencedGrid {
  bool wholeElevations = false;  // every value of the band is a whole 16-bit elevation
};

/// One row of elevations in processing order, indexed from 1 as the sweeps take them: whole 16-bit
/// elevations for a raster of such values, the elevations as doubles (after the band's scale and
/// offset) for any other, and which cells hold data.
struct ElevationRow {
  std::vector<int16_t> whole;     // a raster of whole 16-bit elevations
  std::vector<double> values;     // any other raster
  std::vector<uint8_t> withData;  // nonzero where a cell holds data
  bool everyCellWithData = true;
  // Of any other raster, in place of the values, as the sweeps take them once for all the winds
  // that sweep the row (MapSweep::takeRealElevations): the nearest RealNums, 0 where a cell has no
  // data; and the first and the last cell with data whose value lies beyond the model's numbers.
  std::vector<RealNum> real;
  struct Beyond {
    int column = 0;  // from 1; 0 where there is none
    double value = 0;
  };
  Beyond firstBeyond, lastBeyond;
};

/// How far a geographic raster may reach north to south before its cells, all taken at the
/// mid-latitude, are worth a warning.
inline constexpr double LatitudeSpanWarning = 5;

class ElevationSource {
 public:
  /// Opens and checks the raster, its band `band` (from 1), or with 0 its only band; on failure
  /// says why and gives the status (unreadable or refused). A name that leads to no file GDAL may
  /// open without waiting (a FIFO, a device) is unreadable before GDAL opens it.
  static std::unique_ptr<ElevationSource> open(const std::string& path, int band, ToolMessages& messages,
                                               ToolStatus& status);
  /// The same band of the same raster through a handle of its own, opened without a word, decoded
  /// on as many threads.
  std::unique_ptr<ElevationSource> openAgain(ToolStatus& status) const;

  /// Has the rows decoded on `threads` threads (one by default), each through a handle of its own.
  void decodeOnThreads(int threads) { decodingThreads_ = std::max(threads, 1); }
  ~ElevationSource();
  ElevationSource(const ElevationSource&) = delete;
  ElevationSource& operator=(const ElevationSource&) = delete;

  const RasterGeometry& geometry() const { return geometry_; }
  const std::array<double, 6>& transform() const { return transform_; }
  const OGRSpatialReference* spatialReference() const;
  /// The files that make up the raster, as GDAL lists them.
  std::vector<std::string> files() const;
  /// Rows stored south row first, columns east column first (a geotransform that says so).
  bool southRowFirst() const { return transform_[5] > 0; }
  bool eastColumnFirst() const { return transform_[1] < 0; }

  /// The bytes of the band's blocks (and of its mask's, when it has one) in a band of rows that is
  /// decoded at once: what GDAL's cache holds of the source while its rows are read.
  std::size_t blockRowBytes() const;
  /// The bytes of the rows that the decoding holds: two bands of rows, the one read out and the
  /// next, each whole rows of blocks of at least 64 rows, no more rows than the raster has.
  std::size_t decodedRowsBytes() const;

  /// Reads raster row `row` (as stored) into the elevations of a row, in whole 16-bit elevations
  /// where the geometry says so. One thread at a time.
  bool readRow(int row, ElevationRow& elevations, std::string& problem);

  /// Whether a row read so far held a cell with data.
  bool someCellWithData() const { return someCellWithData_; }

 private:
  ElevationSource() = default;
  /// Opens the raster once more, as it was first opened; nothing and the reason when GDAL cannot.
  GDALDataset* openHandle(std::string& problem) const;
  /// Checks the open raster as the model takes it and describes its geometry: its band, its
  /// north-up grid, its units and latitudes, its scale and offset and its mask. False and the
  /// reason where the model cannot take it.
  bool checkAndDescribe(ToolMessages& messages, std::string& problem);

  std::string path_;
  int bandNumber_ = 0;  // as asked for
  GDALDataset* dataset_ = nullptr;
  GDALRasterBand* band_ = nullptr;
  GDALRasterBand* mask_ = nullptr;  // none when every cell holds data
  bool signedBytes_ = false;
  std::optional<int> signedNoData_;  // of signed bytes, which GDAL's mask does not find below 0
  RasterGeometry geometry_;
  std::array<double, 6> transform_{};
  double scale_ = 1, offset_ = 0;
  bool someCellWithData_ = false;
  std::vector<std::string> openOptions_;
  int decodingThreads_ = 1;
  std::unique_ptr<BlockRows> blockRows_;  // opened as the first row is read
};

}  // namespace leemap::tools
