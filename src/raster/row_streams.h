#pragma once
// The row streams: elevation rows handed to the sweep and class rows stored, in processing order.
//
// Both images are headerless and row-major, the first file row being the top (north) row and each
// row running west to east: the input holds signed 16-bit cells, low byte first, the output one
// byte per cell. Processing row k is file row k when rows go top down, file row rows + 1 - k
// otherwise; processing position j is file column j when columns go left to right, file column
// columns + 1 - j otherwise.
//
// Sequential mode (rows top down) reads the input and writes the output front to back in blocks
// of 30000 cells. Seek mode (rows bottom up) first creates the output full of zero bytes, then
// reaches each row of both files by its position.
//
// An input image shorter than its rows and columns is refused before the output is touched. An
// output image that is a regular file is locked against other runs from before anything of it
// changes to the end of the run, and its earlier documentation file is removed before it is
// truncated: a run that does not reach its end leaves an image without a documentation file.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "files/host_files.h"
#include "numeric/error_codes.h"
#include "raster/raster_grid.h"

namespace leemap {

inline constexpr int32_t BlockCells = 30000;

struct RowStreams {
  // The stream blocks, obtained once at the start of the run.
  std::unique_ptr<int16_t[]> inputBlock;
  std::unique_ptr<uint8_t[]> outputBlock;
  int32_t inputPos = 0;     // next cell of inputBlock to hand out
  int32_t inputFilled = 0;  // cells that the last block read delivered
  int32_t outputPos = 0;    // next free byte of outputBlock

  FileHandle inputImage;
  FileHandle outputImage;
  // Holds the lock on the output image past its close, until the run ends and its documentation
  // file has been written.
  FileHandle outputLock;
  int32_t rows = 0;
  int32_t columns = 0;
  bool rowsTopDown = true;
  bool columnsLeftToRight = true;

  // The current row in processing order, indexed from 1 to columns.
  std::array<int16_t, MaxCells + 1> elevation{};
  std::array<uint8_t, MaxCells + 1> classRow{};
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

/// Fills elevation[1..columns] with processing row k.
[[nodiscard]] std::optional<Failure> readElevationRow(RowStreams& streams, int32_t k);

/// Stores classRow[1..columns] as processing row k.
[[nodiscard]] std::optional<Failure> writeClassRow(RowStreams& streams, int32_t k);

/// Writes what is left of the output block (sequential mode) and closes both images; the lock on
/// the output stays.
[[nodiscard]] std::optional<Failure> closeRowStreams(RowStreams& streams);

}  // namespace leemap
