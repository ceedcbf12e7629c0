/*
 * Serves a raster's rows from two memory buffers, filled by tasks that each read through their own
 * handle. readRow copies out of the current buffer; on entering another band of rows it swaps in
 * the one decoded ahead, or decodes on demand, then starts the neighbour in the reading direction.
 * The calling thread alone moves the buffer pointers, while the tasks write to disjoint cells and
 * share only the failure text, under a lock. One decoding runs at a time, so finishDecoding comes
 * before each new start.
 */
#include "map/block_rows.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/gdal_errors.h"

namespace leemap::tools {
namespace {

/// The fewest rows of a band of rows.
constexpr int LeastBandRows = 64;

struct Shares {
  int across = 1;
  int down = 1;
};

/// How `handles` handles share a band of rows: ranges of block columns first, then the rows of
/// blocks among the handles of each range.
Shares sharesOf(int handles, int columns, int blockColumns, int blockRows) {
  // With 8 handles, 1000 columns and 256 x 256 blocks, 4 blocks lie across and one row of blocks
  // fills the band, so the shares are 4 x 1; full-width strips of one row give 1 x 8.
  int blocksAcross = (columns + blockColumns - 1) / blockColumns;
  int blockRowsOfBand = BlockRows::rowsOfBand(blockRows) / blockRows;
  Shares shares;
  shares.across = std::clamp(handles, 1, std::max(blocksAcross, 1));
  // Dividing by the ranges across keeps the product within the number of handles, so each reader
  // number has a handle.
  shares.down = std::clamp(handles / shares.across, 1, blockRowsOfBand);
  return shares;
}

}  // namespace

int BlockRows::rowsOfBand(int blockRows) {
  // Rounds up to whole blocks: blocks of 10 rows give 7 x 10 = 70 rows, blocks of 256 stay at 256.
  return blockRows * std::max(1, (LeastBandRows + blockRows - 1) / blockRows);
}

int BlockRows::handlesFor(int threads, GDALRasterBand& band) {
  int blockColumns = 0, blockRows = 0;
  band.GetBlockSize(&blockColumns, &blockRows);
  // The constructor must clamp the block size the same way, or its shares would not match the
  // handles counted here.
  Shares shares = sharesOf(threads, band.GetXSize(), std::max(blockColumns, 1),
                           std::clamp(blockRows, 1, std::max(band.GetYSize(), 1)));
  return shares.across * shares.down;
}

BlockRows::BlockRows(std::vector<GDALDataset*> handles, std::string name, int band, bool withMask,
                     GDALDataType cellType)
    : handles_(std::move(handles)),
      name_(std::move(name)),
      bandNumber_(band),
      withMask_(withMask),
      cellType_(cellType),
      cellBytes_(static_cast<std::size_t>(GDALGetDataTypeSizeBytes(cellType))),
      pool_(handles_.size() > 1 ? static_cast<int>(handles_.size()) : 0) {
  GDALDataset& first = *handles_.front();
  columns_ = first.GetRasterXSize();
  rows_ = first.GetRasterYSize();
  first.GetRasterBand(bandNumber_)->GetBlockSize(&blockColumns_, &blockRows_);
  blockColumns_ = std::max(blockColumns_, 1);
  blockRows_ = std::clamp(blockRows_, 1, std::max(rows_, 1));
  rowsOfBand_ = rowsOfBand(blockRows_);
  Shares shares = sharesOf(static_cast<int>(handles_.size()), columns_, blockColumns_, blockRows_);
  sharesAcross_ = shares.across;
  sharesDown_ = shares.down;
}

BlockRows::~BlockRows() {
  // Running tasks still read through the handles, so they must end before these are closed.
  finishDecoding();
  for (GDALDataset* handle : handles_) GDALClose(handle);
}

bool BlockRows::readRow(int row, void* cells, uint8_t* withData, std::string& problem) {
  int band = row / rowsOfBand_;
  if (current_->band != band) {
    if (decoding_ && next_->band == band) {
      finishDecoding();
      std::swap(current_, next_);
    } else {
      // A band decoded ahead but not wanted must finish too, since its tasks hold the same
      // handles.
      finishDecoding();
      startDecoding(band, *current_);
      finishDecoding();
    }
    if (!current_->problem.empty()) {
      problem = current_->problem;
      // Forgetting the band makes a repeated call decode it again instead of copying incomplete
      // rows.
      current_->band = -1;
      return false;
    }
    // When reading upwards from the last band, nothing lies ahead at first; the second band is
    // decoded on demand and sets -1, and from then on the band above is started early.
    if (lastBand_ >= 0 && band != lastBand_) direction_ = band > lastBand_ ? 1 : -1;
    lastBand_ = band;
    int ahead = band + direction_;
    if (ahead >= 0 && static_cast<long>(ahead) * rowsOfBand_ < rows_) startDecoding(ahead, *next_);
  }
  auto columns = static_cast<std::size_t>(columns_);
  auto at = static_cast<std::size_t>(row - band * rowsOfBand_) * columns;
  std::memcpy(cells, current_->cells.data() + at * cellBytes_, columns * cellBytes_);
  if (withMask_) std::memcpy(withData, current_->withData.data() + at, columns);
  return true;
}

void BlockRows::startDecoding(int band, Decoded& into) {
  int firstRow = band * rowsOfBand_, rows = std::min(rowsOfBand_, rows_ - firstRow);
  std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns_);
  into.band = band;
  into.cells.resize(cells * cellBytes_);
  into.withData.resize(withMask_ ? cells : 0);
  into.problem.clear();
  pool_.start({{sharesAcross_ * sharesDown_, [this, &into](int reader) { decodeShare(reader, into); }}});
  decoding_ = true;
}

void BlockRows::finishDecoding() {
  if (!decoding_) return;
  pool_.wait();
  decoding_ = false;
}

void BlockRows::decodeShare(int reader, Decoded& into) {
  GdalErrors gdal;  // this thread's failures, for their reasons
  int blocksAcross = (columns_ + blockColumns_ - 1) / blockColumns_;
  int across = reader % sharesAcross_, down = reader / sharesAcross_;
  // 10 blocks over 4 shares split at 0, 2, 5, 7 and 10. Multiplying by the block width last starts
  // each range on a block edge, so no block is decoded by two handles.
  int firstColumn = blocksAcross * across / sharesAcross_ * blockColumns_;
  int endColumn = std::min(columns_, blocksAcross * (across + 1) / sharesAcross_ * blockColumns_);
  int firstRow = into.band * rowsOfBand_, endRow = std::min(rows_, firstRow + rowsOfBand_);
  GDALDataset& handle = *handles_[static_cast<std::size_t>(reader)];
  GDALRasterBand& band = *handle.GetRasterBand(bandNumber_);
  auto columns = static_cast<GSpacing>(columns_);
  // Readers of the same columns take turns: with 2 shares down and blocks of 8 rows, share 1
  // starts at rows 8, 24 and 40 of the band.
  for (int top = firstRow + down * blockRows_; top < endRow && firstColumn < endColumn;
       top += sharesDown_ * blockRows_) {
    int width = endColumn - firstColumn, height = std::min(blockRows_, endRow - top);
    auto at = static_cast<std::size_t>(top - firstRow) * static_cast<std::size_t>(columns_) +
              static_cast<std::size_t>(firstColumn);
    bool read = band.RasterIO(GF_Read, firstColumn, top, width, height, into.cells.data() + at * cellBytes_, width,
                              height, cellType_, static_cast<GSpacing>(cellBytes_),
                              columns * static_cast<GSpacing>(cellBytes_), nullptr) == CE_None;
    if (read && withMask_) {
      read = band.GetMaskBand()->RasterIO(GF_Read, firstColumn, top, width, height, into.withData.data() + at, width,
                                          height, GDT_Byte, 1, columns, nullptr) == CE_None;
    }
    if (!read) {
      std::lock_guard lock(failure_);
      // Several readers may fail; the first to get here is reported, while the others carry on
      // with their shares.
      if (into.problem.empty()) {
        into.problem = "cannot read lines " + std::to_string(top) + " to " + std::to_string(top + height - 1) +
                       " of " + name_ + GdalErrors::lastFailure();
      }
      break;
    }
  }
  // The decoded blocks leave GDAL's cache at once: what it holds of the source is never more than
  // the band of rows being decoded, so that it never has to write out the output's blocks before
  // they are complete to make room.
  band.FlushCache(false);
  if (withMask_) band.GetMaskBand()->FlushCache(false);
}

}  // namespace leemap::tools
