#pragma once
// The rows of a raster's band decoded on several threads, a band of whole rows of blocks at a time:
// each thread reads its share of the blocks (a range of block columns, or of the rows of blocks)
// through a dataset handle of its own, since a GDAL handle takes one thread at a time, and while
// the rows of one band are read out, the next band in the direction of reading (down or up the
// raster, as the rows asked for go) is decoded. So the sweeps never wait for one thread decoding,
// and the memory is two bands of rows: it grows with the raster's width, never with its height.
//
//   BlockRows rows(handles, 1, true, GDT_Int16, threads);
//   rows.readRow(row, cells, withData, problem);  // row after row, in either direction

#include <gdal.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "map/worker_pool.h"

class GDALDataset;
class GDALRasterBand;

namespace leemap::tools {

class BlockRows {
 public:
  /// Reads band `band` of the handles (of the raster `name`; this takes them over), and its mask
  /// where `withMask`, as cells of `cellType`, decoded on as many threads as there are handles.
  BlockRows(std::vector<GDALDataset*> handles, std::string name, int band, bool withMask, GDALDataType cellType);
  ~BlockRows();
  BlockRows(const BlockRows&) = delete;
  BlockRows& operator=(const BlockRows&) = delete;

  /// The handles for `threads` threads over the band: no more than it has blocks in a band of rows.
  static int handlesFor(int threads, GDALRasterBand& band);
  /// The rows of a band of rows over blocks of `blockRows` rows: whole rows of blocks, enough rows
  /// of short blocks (strips) that every thread has some of them to decode.
  static int rowsOfBand(int blockRows);

  /// Copies row `row` (as stored) into `cells` (the raster's columns, of the cell type) and its
  /// mask into `withData` (where there is a mask); false and the reason when GDAL cannot read it.
  bool readRow(int row, void* cells, uint8_t* withData, std::string& problem);

 private:
  /// The rows of a band of rows, decoded into memory.
  struct Decoded {
    int band = -1;  // which band of rows it holds; -1 none
    std::vector<uint8_t> cells;
    std::vector<uint8_t> withData;
    std::string problem;  // the first failure of its decoding
  };

  /// Starts decoding band `band` of rows into `into`, on the pool.
  void startDecoding(int band, Decoded& into);
  /// Decodes handle `reader`'s share of the band of rows.
  void decodeShare(int reader, Decoded& into);
  /// Waits for the decoding started last, if any.
  void finishDecoding();

  std::vector<GDALDataset*> handles_;
  std::string name_;
  int bandNumber_;
  bool withMask_;
  GDALDataType cellType_;
  std::size_t cellBytes_;
  int columns_ = 0, rows_ = 0;
  int blockColumns_ = 1, blockRows_ = 1;
  int rowsOfBand_ = 1;            // rows of a band of rows: whole rows of blocks
  int sharesAcross_ = 1;          // the handles' ranges of block columns
  int sharesDown_ = 1;            // and of the rows of blocks of a band
  Decoded decoded_[2];
  Decoded* current_ = &decoded_[0];
  Decoded* next_ = &decoded_[1];  // decoding, or decoded, ahead of the rows read
  bool decoding_ = false;
  int lastBand_ = -1;
  int direction_ = 1;  // down the raster, or -1 up
  std::mutex failure_;
  WorkerPool pool_;
};

}  // namespace leemap::tools
