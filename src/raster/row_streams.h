#pragma once
// The row streams: elevation rows handed to the sweep and class rows stored, in processing order.
//
// Both images are headerless and row-major, the first file row being the top (north) row and each
// row running west to east: the input holds signed 16-bit cells, low byte first, the output one
// byte per cell. Processing row k is file row k when rows go top down, file row rows + 1 - k
// otherwise; processing position j is file column j when columns go left to right, file column
// columns + 1 - j otherwise.
//
// Sequential mode (rows top down) reads the input and writes the output front to back. Seek mode
// (rows bottom up) first creates the output full of zero bytes, then reaches the rows of both
// files by their position.
//
// The rows are handed out a block at a time, in the stream blocks themselves: the elevations are
// read straight into the input block and the classes are stored in the output block, from where
// they are written, so that no row is copied on its way. A row whose columns go right to left is
// turned end for end in place, unless the sweep takes it turned as it lies (rowsTurnedBySweep).
//
// What the output image holds at any failure is what storing the rows one at a time through
// blocks of 30000 cells leaves: in sequential mode the completed 30000-byte blocks of the rows
// stored, and in seek mode the rows stored, each in its place. Sequential mode writes several
// whole blocks at a time, never one that the rows stored so far have not completed, and every
// completed block once the last row is stored; the rest follows at the close. So the image is a
// whole number of blocks long whenever a break-off may end the run. Seek mode writes the classes
// of many rows in one piece, all of them once the last row is stored. Before the report of a
// failure that is not their own, the run has the streams write what storing the rows one at a
// time would have written by then (writeCompletedBlocks).
//
// The input is read ahead, never behind what reading 30000 cells at a time would have read by
// then: a block of 30000 cells was read as soon as the last cell of the one before had been
// handed out. A read that fails therefore ends the run at the row where such a read would have
// ended it, and only once the rows before it have been handed out and stored.
//
// An input image shorter than its rows and columns is refused before the output is touched. An
// output image that is a regular file is locked against other runs from before anything of it
// changes to the end of the run, and its earlier documentation file is removed before it is
// truncated: a run that does not reach its end leaves an image without a documentation file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "files/host_files.h"
#include "numeric/error_codes.h"
#include "raster/raster_grid.h"

namespace leemap {

/// The cells of the blocks in which the output image is written as far as a failure goes, and in
/// which the input image is read at the least.
inline constexpr int32_t BlockCells = 30000;

/// The most processing rows of MaxCells columns that the streams hold at once.
inline constexpr int32_t MaxBlockRows = 32;

struct RowStreams {
  // The stream blocks, obtained once at the start of the run. Cells are held from index 1 on;
  // index 0 stays before the first row, so that a row's place indexed from 1 lies in its block.
  std::unique_ptr<int16_t[]> inputBlock;
  std::unique_ptr<uint8_t[]> outputBlock;

  // Sequential mode: inputBlock[1] holds cell inputStart of the input image (counted from 0), and
  // the cells up to inputEnd follow it. Seek mode: the block holds processing rows inputFirstRow
  // onward, inputRows of them, in file order (the last processing row first).
  int64_t inputStart = 0;
  int64_t inputEnd = 0;
  bool inputEnded = false;  // no more cells follow: the image ended or a read failed
  int32_t inputFirstRow = 0;
  int32_t inputRows = 0;
  // A read that failed, and the processing row at which it ends the run.
  std::optional<Failure> readFailure;
  int32_t readFailureRow = 0;

  // Sequential mode: outputBlock[1] holds byte outputStart of the output image, and everything
  // before it has been written. Seek mode: the stored rows from pendingRow on wait in the block.
  int64_t outputStart = 0;
  int32_t pendingRow = 1;
  bool outputFailed = false;  // a write failed: nothing more is written

  int32_t rowsTaken = 0;   // processing rows handed out, from the first
  int32_t rowsStored = 0;  // processing rows whose classes were stored, from the first

  FileHandle inputImage;
  FileHandle outputImage;
  // Holds the lock on the output image past its close, until the run ends and its documentation
  // file has been written.
  FileHandle outputLock;
  int32_t rows = 0;
  int32_t columns = 0;
  bool rowsTopDown = true;
  bool columnsLeftToRight = true;
  // Set where the columns go right to left and the sweep reads and writes the rows turned end for
  // end as the images hold them: then the streams turn no row.
  bool rowsTurnedBySweep = false;

  // The current row in processing order, indexed from 1 to columns: its elevations and the place
  // of its classes, in the stream blocks, from readElevationRow to writeClassRow.
  const int16_t* elevation = nullptr;
  uint8_t* classRow = nullptr;
};

// Each operation gives back the failure of the first file operation that fails, or nothing; after
// a failure the streams are left as they are, to be given up.

/// Obtains the two stream blocks; their lack is code 203.
[[nodiscard]] std::optional<Failure> allocateRowBuffers(RowStreams& streams);

/// Opens the input image and creates the output image, in the mode that `rowsTopDown` selects.
/// `outputDocPath` names the output's documentation file, which an earlier run may have left.
[[nodiscard]] std::optional<Failure> openRowStreams(RowStreams& streams, std::string_view inputImagePath,
                                                    std::string_view outputImagePath, std::string_view outputDocPath,
                                                    int32_t rows, int32_t columns, bool rowsTopDown,
                                                    bool columnsLeftToRight);

/// Hands out processing rows k onward, every row before k having been stored: as many as the
/// stream blocks hold, at least one and at most `wanted`, in `count`. Their elevations and the
/// places of their classes stay where they are until the next rows are taken.
[[nodiscard]] std::optional<Failure> takeRows(RowStreams& streams, int32_t k, int32_t wanted, int32_t& count);

/// The elevations of processing row k, one of the rows taken last, indexed from 1 to columns.
const int16_t* elevationRow(const RowStreams& streams, int32_t k);

/// The place of the classes of processing row k, one of the rows taken last, indexed from 1.
uint8_t* classRowPlace(const RowStreams& streams, int32_t k);

/// Stores the classes of the rows taken, up to processing row k.
[[nodiscard]] std::optional<Failure> storeRows(RowStreams& streams, int32_t k);

/// Takes processing row k alone: elevation[1..columns] holds it, and classRow is the place of its
/// classes.
[[nodiscard]] std::optional<Failure> readElevationRow(RowStreams& streams, int32_t k);

/// Stores classRow[1..columns] as processing row k.
[[nodiscard]] std::optional<Failure> writeClassRow(RowStreams& streams, int32_t k);

/// Writes what storing the rows one at a time would have written by now: the completed
/// 30000-byte blocks in sequential mode, every row stored in seek mode; nothing once a write has
/// failed. For a run that ends with a failure while its rows are classified: in sequential mode the
/// room set aside for the rest of the image is given back.
[[nodiscard]] std::optional<Failure> writeCompletedBlocks(RowStreams& streams);

/// Writes what is left of the output (sequential mode) and closes both images; the lock on the
/// output stays.
[[nodiscard]] std::optional<Failure> closeRowStreams(RowStreams& streams);

}  // namespace leemap
