#include "raster/row_streams.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "raster/row_reversal.h"

namespace leemap {
namespace {

constexpr size_t CellBytes = 2;

/// Sequential mode writes its completed 30000-byte blocks once there are this many: a few large
/// writes cost the kernel much less than many small ones, in the write, the close and the next
/// truncation of the image.
constexpr int64_t WriteBlocks = 8;

/// The input block holds a block of rows and the cells read ahead of its last row: up to the end
/// of the 30000-cell block after the one that holds that row's last cell.
constexpr int64_t InputBlockCells = int64_t{MaxBlockRows} * MaxCells + BlockCells;

/// The output block holds the completed blocks that wait to be written, the start of the next
/// block, and a block of rows.
constexpr int64_t OutputBlockBytes = (WriteBlocks + 1) * BlockCells + int64_t{MaxBlockRows} * MaxCells;

/// The failure of an operation that gave `code`; nothing for 0.
std::optional<Failure> failureOf(int code, Operation operation) {
  if (code != 0) [[unlikely]]
    return Failure{code, operation};
  return std::nullopt;
}

/// Cells are stored low byte first.
void toHostOrder(int16_t* cells, int64_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (int64_t i = 0; i < count; ++i)
      cells[i] = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(cells[i])));
  } else {
    (void)cells;
    (void)count;
  }
}

/// The most rows that one take hands out: as many as MaxBlockRows rows of MaxCells cells.
int32_t mostRowsTaken(const RowStreams& s) { return std::max(1, MaxBlockRows * MaxCells / s.columns); }

/// The cells of the raster before processing row k, in sequential mode.
int64_t cellsBefore(const RowStreams& s, int32_t k) { return int64_t{k - 1} * s.columns; }

// Sequential mode, reading. Blocks of 30000 cells read one after the other would have read the
// block after the one that holds the last cell of a row as soon as that cell was handed out. The
// streams read ahead at least as far before they hand out a row, so that a read that fails is
// met no later, and its failure is kept for the row at which those reads would have met it.

/// How far the 30000-cell blocks have been read once processing row k has been handed out.
int64_t readAheadOf(const RowStreams& s, int32_t k) { return (int64_t{k} * s.columns / BlockCells + 1) * BlockCells; }

/// The processing row at which a read that fails at `cell` ends the run: the row whose last cell
/// ends at or beyond the start of the 30000-cell block that holds the cell, since the block was
/// read while that row was handed out.
int32_t rowOfFailedRead(const RowStreams& s, int64_t cell) {
  int64_t blockStart = cell / BlockCells * BlockCells;
  return static_cast<int32_t>((blockStart + s.columns - 1) / s.columns);
}

bool sequentialRowReady(const RowStreams& s, int32_t j) {
  if (s.readFailure && j >= s.readFailureRow) return false;
  return s.inputEnded ? int64_t{j} * s.columns <= s.inputEnd : readAheadOf(s, j) <= s.inputEnd;
}

/// Reads on from the cells held up to `readEnd`. A read that fails, or finds the end of the image,
/// ends the reading: the cells it delivered are kept, and a failure is kept for its row.
void readInputUpTo(RowStreams& s, int64_t readEnd) {
  int16_t* into = s.inputBlock.get() + 1 + (s.inputEnd - s.inputStart);
  auto bytes = static_cast<size_t>(readEnd - s.inputEnd) * CellBytes;
  size_t bytesRead = 0;
  int code = readFully(s.inputImage.fd(), into, bytes, bytesRead);
  auto cells = static_cast<int64_t>(bytesRead / CellBytes);
  toHostOrder(into, cells);
  s.inputEnd += cells;
  if (code != 0) {
    s.inputEnded = true;
    s.readFailure = Failure{code, Operation::ReadFile};
    s.readFailureRow = rowOfFailedRead(s, s.inputEnd);
  } else if (bytesRead < bytes) {
    s.inputEnded = true;
  }
}

/// Reads on so that rows k to `last` are ready, as far as the input block holds them: into its
/// free part where that is large enough, else after the rows from k have been moved to its start
/// (at most a row and a part of one when the rows are taken one at a time). Each read ends at the
/// end of a 30000-cell block, and none goes beyond the block after the raster's last cell.
void readOn(RowStreams& s, int32_t k, int32_t last) {
  if (readAheadOf(s, last) > s.inputStart + InputBlockCells) {
    int64_t from = cellsBefore(s, k);
    int16_t* block = s.inputBlock.get() + 1;
    std::memmove(block, block + (from - s.inputStart), static_cast<size_t>(s.inputEnd - from) * sizeof(int16_t));
    s.inputStart = from;
  }
  int64_t readEnd = std::min((s.inputStart + InputBlockCells) / BlockCells * BlockCells, readAheadOf(s, s.rows));
  if (readEnd > s.inputEnd) readInputUpTo(s, readEnd);
}

std::optional<Failure> takeSequentialRows(RowStreams& s, int32_t k, int32_t last, int32_t& count) {
  if (!s.inputEnded && !sequentialRowReady(s, last)) readOn(s, k, last);
  count = 0;
  while (k + count <= last && sequentialRowReady(s, k + count)) ++count;
  if (count > 0) return std::nullopt;
  // The row reaches beyond the cells that the image delivered, or a read failed before it.
  return s.readFailure && k >= s.readFailureRow ? *s.readFailure : Failure{ReadPastEnd, Operation::ReadFile};
}

// Seek mode, reading: a block of processing rows is one piece of the image, read in one call.

/// The start of processing row k in the image, in cells, where rows go bottom up.
int64_t seekRowStart(const RowStreams& s, int32_t k) { return int64_t{s.rows - k} * s.columns; }

int16_t* seekInputPlace(const RowStreams& s, int32_t k) {
  return s.inputBlock.get() + int64_t{s.inputRows - 1 - (k - s.inputFirstRow)} * s.columns;
}

std::optional<Failure> readSeekRows(RowStreams& s, int32_t k, int32_t last) {
  // As many rows as the block holds, in whole multiples of the rows asked for, so that takes of
  // the same size find their rows in one read.
  auto perRead = static_cast<int32_t>(InputBlockCells / s.columns);
  int32_t asked = last - k + 1;
  int32_t n = std::min(perRead - perRead % asked, s.rows - k + 1);
  s.inputFirstRow = k;
  s.inputRows = n;
  size_t rowBytes = static_cast<size_t>(s.columns) * CellBytes;
  if (readExactlyAt(s.inputImage.fd(), s.inputBlock.get() + 1, rowBytes * static_cast<size_t>(n),
                    static_cast<off_t>(seekRowStart(s, k + n - 1)) * static_cast<off_t>(CellBytes)) == 0) {
    toHostOrder(s.inputBlock.get() + 1, int64_t{n} * s.columns);
    return std::nullopt;
  }
  // Some row of the piece cannot be read: the rows are read again one at a time in processing
  // order, and the first that cannot be read ends the run once the rows before it are done.
  for (int32_t j = k; j < k + n; ++j) {
    int16_t* place = seekInputPlace(s, j) + 1;
    int code = readExactlyAt(s.inputImage.fd(), place, rowBytes,
                             static_cast<off_t>(seekRowStart(s, j)) * static_cast<off_t>(CellBytes));
    if (code != 0) {
      s.readFailure = Failure{code, Operation::ReadFile};
      s.readFailureRow = j;
      return j == k ? s.readFailure : std::nullopt;
    }
    toHostOrder(place, s.columns);
  }
  return std::nullopt;
}

// Output. Sequential mode: the output block holds the image from outputStart on. Seek mode: the
// rows stored from pendingRow on fill the output block from its end backwards, in file order, so
// that they go out in one piece.

/// The processing rows that the output block holds in seek mode.
int32_t seekOutputRows(const RowStreams& s) { return static_cast<int32_t>(OutputBlockBytes / s.columns); }

uint8_t* seekOutputPlace(const RowStreams& s, int32_t k) {
  return s.outputBlock.get() + int64_t{seekOutputRows(s) - 1 - (k - s.pendingRow)} * s.columns;
}

/// Processing row k of the rows taken, indexed from 1, in the input block.
int16_t* inputPlace(const RowStreams& s, int32_t k) {
  if (s.rowsTopDown) return s.inputBlock.get() + (cellsBefore(s, k) - s.inputStart);
  return seekInputPlace(s, k);
}

std::optional<Failure> noteWrite(RowStreams& s, int code) {
  auto failure = failureOf(code, Operation::WriteFile);
  if (failure) s.outputFailed = true;
  return failure;
}

/// Writes the image up to byte `end` and moves what follows it in the block to the block's start.
std::optional<Failure> writeSequentialOutput(RowStreams& s, int64_t end) {
  uint8_t* block = s.outputBlock.get() + 1;
  if (auto failure = noteWrite(s, writeFully(s.outputImage.fd(), block, static_cast<size_t>(end - s.outputStart)))) {
    return failure;
  }
  int64_t held = int64_t{s.rowsTaken} * s.columns;
  std::memmove(block, block + (end - s.outputStart), static_cast<size_t>(held - end));
  s.outputStart = end;
  return std::nullopt;
}

/// Writes the rows stored from pendingRow on, in their place.
std::optional<Failure> writeSeekRows(RowStreams& s) {
  if (s.rowsStored < s.pendingRow) return std::nullopt;
  uint8_t* from = seekOutputPlace(s, s.rowsStored) + 1;
  size_t bytes = static_cast<size_t>(s.rowsStored - s.pendingRow + 1) * static_cast<size_t>(s.columns);
  if (auto failure = noteWrite(
          s, writeFullyAt(s.outputImage.fd(), from, bytes, static_cast<off_t>(seekRowStart(s, s.rowsStored))))) {
    return failure;
  }
  s.pendingRow = s.rowsStored + 1;
  return std::nullopt;
}

/// The end of the completed 30000-byte blocks of the rows stored.
int64_t completedBlocksEnd(const RowStreams& s) { return int64_t{s.rowsStored} * s.columns / BlockCells * BlockCells; }

/// Before a failure of the streams' own is given back, the output gets what storing the rows one
/// at a time would have written before it; a write that fails then is the failure to give back.
Failure afterCompletedBlocks(RowStreams& s, Failure failure) {
  if (auto written = writeCompletedBlocks(s)) return *written;
  return failure;
}

/// Creates the output image so that nothing of an earlier output changes before this run holds
/// it: opened without truncation, locked against another run writing it (which ends this run with
/// code 5, nothing changed), the earlier documentation file removed, and only then truncated.
std::optional<Failure> createOutputImage(RowStreams& s, std::string_view outputImagePath,
                                         std::string_view outputDocPath) {
  OpenedFile created = openForWriting(outputImagePath);
  if (auto failure = failureOf(created.code, Operation::CreateFile)) return failure;
  s.outputImage = std::move(created.file);
  if (auto failure = failureOf(lockForWriting(s.outputImage, s.outputLock), Operation::CreateFile)) return failure;
  removeRegularFile(outputDocPath, s.outputImage);
  return failureOf(truncateRegularFile(s.outputImage), Operation::CreateFile);
}

/// Seek mode: the output image created full of zero bytes, then closed. Where the file system can
/// set the bytes aside on disk without their being written, it does: the image then reads the
/// same, and holds its room as surely, at a fraction of the cost of writing them and of writing
/// the rows over them. Elsewhere, and where there is no room for all of them or a size limit
/// stands in the way, the zero bytes are written: they go out in large pieces that start and end
/// at multiples of 64 KiB, which the kernel stores at the least cost, and a full disk or a size
/// limit keeps as many of them as fit, as in any pieces.
std::optional<Failure> createZeroImage(RowStreams& s, std::string_view outputImagePath,
                                       std::string_view outputDocPath) {
  if (auto failure = createOutputImage(s, outputImagePath, outputDocPath)) return failure;
  int64_t left = int64_t{s.rows} * s.columns;
  if (setAsideZeroBytes(s.outputImage, static_cast<off_t>(left))) {
    return failureOf(closeFile(s.outputImage, true), Operation::CloseFile);
  }
  constexpr int64_t Piece = int64_t{1} << 18;
  static_assert(Piece <= OutputBlockBytes);
  std::memset(s.outputBlock.get() + 1, 0, static_cast<size_t>(std::min(left, Piece)));
  while (left > 0) {
    auto count = static_cast<size_t>(std::min(left, Piece));
    if (auto failure =
            failureOf(writeFully(s.outputImage.fd(), s.outputBlock.get() + 1, count), Operation::WriteFile)) {
      return failure;
    }
    left -= static_cast<int64_t>(count);
  }
  return failureOf(closeFile(s.outputImage, true), Operation::CloseFile);
}

}  // namespace

std::optional<Failure> allocateRowBuffers(RowStreams& streams) {
  streams.inputBlock.reset(new (std::nothrow) int16_t[InputBlockCells + 1]);
  if (!streams.inputBlock) return Failure{NotEnoughMemory, Operation::ObtainMemory};
  streams.outputBlock.reset(new (std::nothrow) uint8_t[OutputBlockBytes + 1]);
  if (!streams.outputBlock) return Failure{NotEnoughMemory, Operation::ObtainMemory};
  return std::nullopt;
}

std::optional<Failure> openRowStreams(RowStreams& streams, std::string_view inputImagePath,
                                      std::string_view outputImagePath, std::string_view outputDocPath, int32_t rows,
                                      int32_t columns, bool rowsTopDown, bool columnsLeftToRight) {
  streams.rows = rows;
  streams.columns = columns;
  streams.rowsTopDown = rowsTopDown;
  streams.columnsLeftToRight = columnsLeftToRight;
  streams.rowsTurnedBySweep = false;
  // The input is opened and measured first, so that a missing or short input never touches an
  // existing output.
  OpenedFile input = openInputFile(inputImagePath);
  if (auto failure = failureOf(input.code, Operation::OpenFile)) return failure;
  streams.inputImage = std::move(input.file);
  if (fileLength(streams.inputImage) < off_t{rows} * columns * static_cast<off_t>(CellBytes)) {
    return Failure{ReadPastEnd, Operation::OpenFile};
  }
  if (rowsTopDown) {
    if (auto failure = createOutputImage(streams, outputImagePath, outputDocPath)) return failure;
    // The first block of 30000 cells is read as the streams open.
    readInputUpTo(streams, BlockCells);
    if (streams.readFailure) return streams.readFailure;
    // The room of the whole image is set aside before the first block is written, where the file
    // system can: the image grows as it does without it, and writes that find their room cost
    // the kernel less, in the write, the close and the next truncation of the image. A run that
    // ends early gives back what it has not filled.
    setAsideRoom(streams.outputImage, off_t{rows} * columns);
    return std::nullopt;
  }
  if (auto failure = createZeroImage(streams, outputImagePath, outputDocPath)) return failure;
  OpenedFile output = openExistingFile(outputImagePath);
  if (auto failure = failureOf(output.code, Operation::OpenFile)) return failure;
  streams.outputImage = std::move(output.file);
  return std::nullopt;
}

std::optional<Failure> takeRows(RowStreams& streams, int32_t k, int32_t wanted, int32_t& count) {
  RowStreams& s = streams;
  count = 0;
  int32_t last = std::min(s.rows, k + std::clamp(wanted, 1, mostRowsTaken(s)) - 1);
  std::optional<Failure> failure;
  if (s.rowsTopDown) {
    failure = takeSequentialRows(s, k, last, count);
  } else if (s.readFailure && k >= s.readFailureRow) {
    failure = s.readFailure;
  } else {
    if (k < s.inputFirstRow || last >= s.inputFirstRow + s.inputRows) failure = readSeekRows(s, k, last);
    if (!failure) {
      int32_t lastReady = s.readFailure ? s.readFailureRow - 1 : s.inputFirstRow + s.inputRows - 1;
      count = std::min(last, lastReady) - k + 1;
    }
  }
  if (failure) return afterCompletedBlocks(s, *failure);
  if (!s.columnsLeftToRight && !s.rowsTurnedBySweep) {
    for (int32_t j = k; j < k + count; ++j) reverseCells(inputPlace(s, j) + 1, s.columns);
  }
  s.rowsTaken = k + count - 1;
  return std::nullopt;
}

const int16_t* elevationRow(const RowStreams& streams, int32_t k) { return inputPlace(streams, k); }

uint8_t* classRowPlace(const RowStreams& streams, int32_t k) {
  if (streams.rowsTopDown) return streams.outputBlock.get() + (cellsBefore(streams, k) - streams.outputStart);
  return seekOutputPlace(streams, k);
}

std::optional<Failure> storeRows(RowStreams& streams, int32_t k) {
  RowStreams& s = streams;
  if (!s.columnsLeftToRight && !s.rowsTurnedBySweep) {
    for (int32_t j = s.rowsStored + 1; j <= k; ++j) reverseCells(classRowPlace(s, j) + 1, s.columns);
  }
  s.rowsStored = k;
  // While rows taken wait for their classes, their places stay where they are.
  if (k < s.rowsTaken) return std::nullopt;
  if (!s.rowsTopDown) {
    // The stored rows go out once the output block has no room for as many more as a take hands out.
    bool full = seekOutputRows(s) - (k + 1 - s.pendingRow) < mostRowsTaken(s);
    return k == s.rows || full ? writeSeekRows(s) : std::nullopt;
  }
  int64_t completed = completedBlocksEnd(s);
  if (completed - s.outputStart >= WriteBlocks * BlockCells || (k == s.rows && completed > s.outputStart)) {
    return writeSequentialOutput(s, completed);
  }
  return std::nullopt;
}

std::optional<Failure> readElevationRow(RowStreams& streams, int32_t k) {
  int32_t count = 0;
  if (auto failure = takeRows(streams, k, 1, count)) return failure;
  streams.elevation = elevationRow(streams, k);
  streams.classRow = classRowPlace(streams, k);
  return std::nullopt;
}

std::optional<Failure> writeClassRow(RowStreams& streams, int32_t k) { return storeRows(streams, k); }

std::optional<Failure> writeCompletedBlocks(RowStreams& streams) {
  if (!streams.rowsTopDown) return streams.outputFailed ? std::nullopt : writeSeekRows(streams);
  std::optional<Failure> failure;
  int64_t completed = completedBlocksEnd(streams);
  if (!streams.outputFailed && completed > streams.outputStart) failure = writeSequentialOutput(streams, completed);
  giveBackRoomBeyondEnd(streams.outputImage);
  return failure;
}

std::optional<Failure> closeRowStreams(RowStreams& streams) {
  if (streams.rowsTopDown) {
    int64_t stored = int64_t{streams.rowsStored} * streams.columns;
    if (stored > streams.outputStart) {
      if (auto failure = writeSequentialOutput(streams, stored)) {
        giveBackRoomBeyondEnd(streams.outputImage);
        return failure;
      }
    }
  } else if (auto failure = writeSeekRows(streams)) {
    return failure;
  }
  if (auto failure = failureOf(closeFile(streams.inputImage, false), Operation::CloseFile)) return failure;
  return failureOf(closeFile(streams.outputImage, true), Operation::CloseFile);
}

}  // namespace leemap
