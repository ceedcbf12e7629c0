#include "raster/row_streams.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "numeric/error_codes.h"

namespace leemap {
namespace {

constexpr size_t CellBytes = 2;

void test(int code, Operation operation) {
  if (code != 0) [[unlikely]]
    failRun(code, operation);
}

/// Cells are stored low byte first.
void toHostOrder(int16_t* cells, size_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < count; ++i) cells[i] = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(cells[i])));
  } else {
    (void)cells;
    (void)count;
  }
}

/// Asks for a whole block of cells from the current position of the input image. Fewer cells, or
/// none at the end of the image, are no failure: only the cells delivered may be handed out.
void readInputBlock(RowStreams& s) {
  size_t bytesRead = 0;
  test(readFully(s.inputImage.fd(), s.inputBlock.get(), BlockCells * CellBytes, bytesRead), Operation::ReadFile);
  s.inputFilled = static_cast<int32_t>(bytesRead / CellBytes);
  toHostOrder(s.inputBlock.get(), static_cast<size_t>(s.inputFilled));
  s.inputPos = 0;
}

void writeOutputBytes(RowStreams& s, const uint8_t* bytes, size_t count) {
  test(writeFully(s.outputImage.fd(), bytes, count), Operation::WriteFile);
}

void flushOutputBlock(RowStreams& s) {
  if (s.outputPos != 0) writeOutputBytes(s, s.outputBlock.get(), static_cast<size_t>(s.outputPos));
  s.outputPos = 0;
}

/// A word of eight bytes holding one-byte or two-byte cells, with the cells in the opposite order.
uint64_t reverseCells(uint64_t word, uint8_t) { return __builtin_bswap64(word); }
uint64_t reverseCells(uint64_t word, int16_t) {
  // Reversing the bytes reverses the cells and the bytes within each; swap those back.
  word = __builtin_bswap64(word);
  return ((word >> 8) & 0x00FF00FF00FF00FFu) | ((word & 0x00FF00FF00FF00FFu) << 8);
}

/// The cells of `from` in the opposite order, a word at a time where it can.
template <typename Cell>
void copyReversed(const Cell* __restrict from, int32_t count, Cell* __restrict to) {
  constexpr int32_t CellsPerWord = 8 / sizeof(Cell);
  int32_t n = 0;
  for (; n + CellsPerWord <= count; n += CellsPerWord) {
    uint64_t word;
    std::memcpy(&word, from + count - n - CellsPerWord, 8);
    word = reverseCells(word, Cell{});
    std::memcpy(to + n, &word, 8);
  }
  for (; n < count; ++n) to[n] = from[count - 1 - n];
}

/// Places `count` cells that arrive in file order at the row's processing positions: from
/// `position` upward when columns go left to right, from `position` downward otherwise.
template <typename Cell>
void placeInProcessingOrder(const Cell* fileOrder, int32_t count, Cell* row, int32_t position, bool leftToRight) {
  if (leftToRight) {
    std::memcpy(row + position, fileOrder, static_cast<size_t>(count) * sizeof(Cell));
  } else {
    copyReversed(fileOrder, count, row + position - count + 1);
  }
}

template <typename Cell>
void takeFromProcessingOrder(const Cell* row, int32_t position, int32_t count, Cell* fileOrder, bool leftToRight) {
  if (leftToRight) {
    std::memcpy(fileOrder, row + position, static_cast<size_t>(count) * sizeof(Cell));
  } else {
    copyReversed(row + position - count + 1, count, fileOrder);
  }
}

/// The processing position of the first cell of a file row.
int32_t firstPosition(const RowStreams& s) { return s.columnsLeftToRight ? 1 : s.columns; }
int32_t step(const RowStreams& s) { return s.columnsLeftToRight ? 1 : -1; }

void readSequentialRow(RowStreams& s) {
  int32_t position = firstPosition(s);
  for (int32_t left = s.columns; left > 0;) {
    // The cell after the last one that the image delivered is not in the image.
    if (s.inputPos == s.inputFilled) failRun(ReadPastEnd, Operation::ReadFile);
    int32_t count = std::min(left, s.inputFilled - s.inputPos);
    placeInProcessingOrder(s.inputBlock.get() + s.inputPos, count, s.elevation.data(), position, s.columnsLeftToRight);
    s.inputPos += count;
    position += count * step(s);
    left -= count;
    // The next block is read as soon as the last cell of a block has been handed out.
    if (s.inputPos == BlockCells) readInputBlock(s);
  }
}

void writeSequentialRow(RowStreams& s) {
  int32_t position = firstPosition(s);
  for (int32_t left = s.columns; left > 0;) {
    int32_t count = std::min(left, BlockCells - s.outputPos);
    takeFromProcessingOrder(s.classRow.data(), position, count, s.outputBlock.get() + s.outputPos, s.columnsLeftToRight);
    s.outputPos += count;
    position += count * step(s);
    left -= count;
    if (s.outputPos == BlockCells) flushOutputBlock(s);
  }
}

/// The record of the first cell of processing row k in seek mode, where rows go bottom up.
off_t seekRecord(const RowStreams& s, int32_t k) { return static_cast<off_t>(s.rows - k) * s.columns; }

void readSeekRow(RowStreams& s, int32_t k) {
  int16_t* fileRow = s.inputBlock.get();
  size_t bytes = static_cast<size_t>(s.columns) * CellBytes;
  test(readExactlyAt(s.inputImage.fd(), fileRow, bytes, seekRecord(s, k) * static_cast<off_t>(CellBytes)),
       Operation::ReadFile);
  toHostOrder(fileRow, static_cast<size_t>(s.columns));
  placeInProcessingOrder(fileRow, s.columns, s.elevation.data(), firstPosition(s), s.columnsLeftToRight);
}

void writeSeekRow(RowStreams& s, int32_t k) {
  uint8_t* fileRow = s.outputBlock.get();
  takeFromProcessingOrder(s.classRow.data(), firstPosition(s), s.columns, fileRow, s.columnsLeftToRight);
  test(writeFullyAt(s.outputImage.fd(), fileRow, static_cast<size_t>(s.columns), seekRecord(s, k)),
       Operation::WriteFile);
}

/// Creates the output image so that nothing of an earlier output changes before this run holds
/// it: opened without truncation, locked against another run writing it (which ends this run with
/// code 5, nothing changed), the earlier documentation file removed, and only then truncated.
void createOutputImage(RowStreams& s, std::string_view outputImagePath, std::string_view outputDocPath) {
  OpenedFile created = openForWriting(outputImagePath);
  test(created.code, Operation::CreateFile);
  s.outputImage = std::move(created.file);
  test(lockForWriting(s.outputImage, s.outputLock), Operation::CreateFile);
  removeRegularFile(outputDocPath, s.outputImage);
  test(truncateRegularFile(s.outputImage), Operation::CreateFile);
}

/// Seek mode: the output image created full of zero bytes, written in whole blocks, then closed.
void createZeroImage(RowStreams& s, std::string_view outputImagePath, std::string_view outputDocPath) {
  createOutputImage(s, outputImagePath, outputDocPath);
  std::memset(s.outputBlock.get(), 0, BlockCells);
  int64_t left = int64_t{s.rows} * s.columns;
  while (left > 0) {
    auto count = static_cast<size_t>(std::min<int64_t>(left, BlockCells));
    writeOutputBytes(s, s.outputBlock.get(), count);
    left -= static_cast<int64_t>(count);
  }
  test(closeFile(s.outputImage, true), Operation::CloseFile);
}

}  // namespace

void allocateRowBuffers(RowStreams& streams) {
  streams.inputBlock.reset(new (std::nothrow) int16_t[BlockCells]);
  if (!streams.inputBlock) failRun(NotEnoughMemory, Operation::ObtainMemory);
  streams.outputBlock.reset(new (std::nothrow) uint8_t[BlockCells]);
  if (!streams.outputBlock) failRun(NotEnoughMemory, Operation::ObtainMemory);
}

void openRowStreams(RowStreams& streams, std::string_view inputImagePath, std::string_view outputImagePath,
                    std::string_view outputDocPath, int32_t rows, int32_t columns, bool rowsTopDown,
                    bool columnsLeftToRight) {
  streams.rows = rows;
  streams.columns = columns;
  streams.rowsTopDown = rowsTopDown;
  streams.columnsLeftToRight = columnsLeftToRight;
  // The input is opened and measured first, so that a missing or short input never touches an
  // existing output.
  OpenedFile input = openInputFile(inputImagePath);
  test(input.code, Operation::OpenFile);
  streams.inputImage = std::move(input.file);
  if (fileLength(streams.inputImage) < off_t{rows} * columns * static_cast<off_t>(CellBytes)) {
    failRun(ReadPastEnd, Operation::OpenFile);
  }
  if (rowsTopDown) {
    createOutputImage(streams, outputImagePath, outputDocPath);
    readInputBlock(streams);
    streams.outputPos = 0;
  } else {
    createZeroImage(streams, outputImagePath, outputDocPath);
    OpenedFile output = openExistingFile(outputImagePath);
    test(output.code, Operation::OpenFile);
    streams.outputImage = std::move(output.file);
  }
}

void readElevationRow(RowStreams& streams, int32_t k) {
  if (streams.rowsTopDown) {
    readSequentialRow(streams);
  } else {
    readSeekRow(streams, k);
  }
}

void writeClassRow(RowStreams& streams, int32_t k) {
  if (streams.rowsTopDown) {
    writeSequentialRow(streams);
  } else {
    writeSeekRow(streams, k);
  }
}

void closeRowStreams(RowStreams& streams) {
  if (streams.rowsTopDown) flushOutputBlock(streams);
  test(closeFile(streams.inputImage, false), Operation::CloseFile);
  test(closeFile(streams.outputImage, true), Operation::CloseFile);
}

}  // namespace leemap
