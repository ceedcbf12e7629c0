// The source's rows decoded a band of rows of blocks at a time on several threads: every row, in
// either direction and with any layout of blocks, the cells and the mask that GDAL reads for that
// row alone; and a block that cannot be decoded named by its lines.

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/gdal_errors.h"
#include "map/block_rows.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

constexpr int Columns = 70, Rows = 150;
constexpr double NoData = -9999;

/// A raster of the layout's blocks whose cells are all different, with cells of no data here and
/// there.
void writeSource(const std::string& path, GDALDataType type, const std::vector<std::string>& layout) {
  GDALAllRegister();
  CPLStringList options;
  options.AddString("COMPRESS=DEFLATE");
  for (const std::string& option : layout) options.AddString(option.c_str());
  GDALDataset* dataset = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), Columns, Rows, 1, type,
                                                                                  options.List());
  ASSERT_NE(dataset, nullptr);
  GDALRasterBand& band = *dataset->GetRasterBand(1);
  band.SetNoDataValue(NoData);
  std::vector<double> cells(static_cast<std::size_t>(Columns) * Rows);
  for (int row = 0; row < Rows; ++row) {
    for (int column = 0; column < Columns; ++column) {
      double value = (row * 131 + column * 7) % 3001 + (type == GDT_Float32 ? 0.25 * (column % 4) : 0);
      cells[static_cast<std::size_t>(row) * Columns + column] = (row * column) % 23 == 5 ? NoData : value;
    }
  }
  ASSERT_EQ(band.RasterIO(GF_Write, 0, 0, Columns, Rows, cells.data(), Columns, Rows, GDT_Float64, 0, 0, nullptr),
            CE_None);
  GDALClose(dataset);
}

GDALDataset* openSource(const std::string& path) {
  return GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
}

struct Layout {
  const char* name;
  std::vector<std::string> options;
};

/// Tiles narrower than the raster with some cut at its right edge and bottom; strips of one row,
/// and strips whose bands of rows are no multiple of 64.
const Layout Layouts[] = {
    {"Tiles16", {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}},
    {"Strips1", {"BLOCKYSIZE=1"}},
    {"Strips7", {"BLOCKYSIZE=7"}},
};

/// The rows in the order a run asks for them: top down, bottom up, and top down to the middle
/// then back up (a source read first by one pass and then by another).
std::vector<int> rowOrder(int kind) {
  std::vector<int> rows;
  for (int row = 0; row < Rows; ++row) rows.push_back(kind == 1 ? Rows - 1 - row : row);
  if (kind == 2) {
    rows.resize(Rows / 2 + 3);
    for (int row = Rows - 1; row >= 0; --row) rows.push_back(row);
  }
  return rows;
}

TEST(SourceRows, EveryRowInEitherDirectionIsWhatGdalReadsOfItAlone) {
  TempFolder folder;
  for (const Layout& layout : Layouts) {
    for (GDALDataType type : {GDT_Int16, GDT_Float32}) {
      std::string path = folder.file(std::string(layout.name) + GDALGetDataTypeName(type) + ".tif");
      writeSource(path, type, layout.options);
      GDALDatasetUniquePtr reference(openSource(path));
      GDALRasterBand& band = *reference->GetRasterBand(1);
      GDALDataType cellType = type == GDT_Int16 ? GDT_Int16 : GDT_Float64;
      std::size_t cellBytes = static_cast<std::size_t>(GDALGetDataTypeSizeBytes(cellType));
      for (int threads : {1, 2, 3, 8}) {
        for (int order = 0; order < 3; ++order) {
          SCOPED_TRACE(std::string(layout.name) + " " + GDALGetDataTypeName(type) + ", " + std::to_string(threads) +
                       " threads, order " + std::to_string(order));
          std::vector<GDALDataset*> handles;
          for (int i = 0; i < BlockRows::handlesFor(threads, band); ++i) handles.push_back(openSource(path));
          BlockRows rows(handles, path, 1, true, cellType);
          std::vector<uint8_t> cells(Columns * cellBytes), expected(Columns * cellBytes);
          std::vector<uint8_t> withData(Columns), expectedData(Columns);
          for (int row : rowOrder(order)) {
            std::string problem;
            ASSERT_TRUE(rows.readRow(row, cells.data(), withData.data(), problem)) << problem;
            ASSERT_EQ(band.RasterIO(GF_Read, 0, row, Columns, 1, expected.data(), Columns, 1, cellType, 0, 0, nullptr),
                      CE_None);
            ASSERT_EQ(band.GetMaskBand()->RasterIO(GF_Read, 0, row, Columns, 1, expectedData.data(), Columns, 1,
                                                   GDT_Byte, 0, 0, nullptr),
                      CE_None);
            ASSERT_EQ(cells, expected) << "row " << row;
            ASSERT_EQ(withData, expectedData) << "row " << row;
          }
        }
      }
    }
  }
}

TEST(SourceRows, MoreThreadsThanBlocksTakeOneHandleABlock) {
  TempFolder folder;
  std::string path = folder.file("strips.tif");
  writeSource(path, GDT_Int16, {"BLOCKYSIZE=7"});
  GDALDatasetUniquePtr source(openSource(path));
  GDALRasterBand& band = *source->GetRasterBand(1);
  // Strips of 7 rows, 70 rows a band of rows: 10 strips to share.
  EXPECT_EQ(BlockRows::handlesFor(1, band), 1);
  EXPECT_EQ(BlockRows::handlesFor(4, band), 4);
  EXPECT_EQ(BlockRows::handlesFor(15, band), 10);
  std::string tiled = folder.file("tiles.tif");
  writeSource(tiled, GDT_Int16, {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"});
  GDALDatasetUniquePtr tiles(openSource(tiled));
  // 5 tiles across, 4 rows of them in a band of 64 rows.
  EXPECT_EQ(BlockRows::handlesFor(15, *tiles->GetRasterBand(1)), 15);
  EXPECT_EQ(BlockRows::handlesFor(40, *tiles->GetRasterBand(1)), 20);
}

TEST(SourceRows, ABlockThatCannotBeDecodedNamesItsLinesAndTheRowsBeforeItAreRead) {
  TempFolder folder;
  std::string path = folder.file("broken.tif");
  writeSource(path, GDT_Int16, {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"});
  std::size_t offset = 0;
  {
    GDALDatasetUniquePtr source(openSource(path));
    // The tile of the fifth row of tiles (lines 64 to 79), second column.
    const char* place = source->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_1_4", "TIFF");
    ASSERT_NE(place, nullptr);
    offset = std::stoul(place);
  }
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
  }
  for (int threads : {1, 4}) {
    GdalErrors gdal;
    std::vector<GDALDataset*> handles;
    GDALDatasetUniquePtr reference(openSource(path));
    for (int i = 0; i < BlockRows::handlesFor(threads, *reference->GetRasterBand(1)); ++i) {
      handles.push_back(openSource(path));
    }
    BlockRows rows(handles, "broken.tif", 1, false, GDT_Int16);
    std::vector<int16_t> cells(Columns);
    std::string problem;
    for (int row = 0; row < 64; ++row) ASSERT_TRUE(rows.readRow(row, cells.data(), nullptr, problem)) << problem;
    EXPECT_FALSE(rows.readRow(64, cells.data(), nullptr, problem));
    EXPECT_TRUE(problem.starts_with("cannot read lines 64 to 79 of broken.tif: ")) << problem;
  }
}

}  // namespace
}  // namespace leemap::tools::testing
