#include "raster/row_streams.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace leemap {
namespace {

constexpr size_t CellBytes = 2;

/// The failure of an operation that gave `code`; nothing for 0.
std::optional<Failure> failureOf(int code, Operation operation) {
  if (code != 0) [[unlikely]]
    return Failure{code, operation};
  return std::nullopt;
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
std::optional<Failure> readInputBlock(RowStreams& s) {
  size_t bytesRead = 0;
  if (auto failure = failureOf(readFully(s.inputImage.fd(), s.inputBlock.get(), BlockCells * CellBytes, bytesRead),
                               Operation::ReadFile)) {
    return failure;
  }
  s.inputFilled = static_cast<int32_t>(bytesRead / CellBytes);
  toHostOrder(s.inputBlock.get(), static_cast<size_t>(s.inputFilled));
  s.inputPos = 0;
  return std::nullopt;
}

std::optional<Failure> writeOutputBytes(RowStreams& s, const uint8_t* bytes, size_t count) {
  return failureOf(writeFully(s.outputImage.fd(), bytes, count), Operation::WriteFile);
}

std::optional<Failure> flushOutputBlock(RowStreams& s) {
  size_t count = static_cast<size_t>(s.outputPos);
  s.outputPos = 0;
  return count != 0 ? writeOutputBytes(s, s.outputBlock.get(), count) : std::nullopt;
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

std::optional<Failure> readSequentialRow(RowStreams& s) {
  int32_t position = firstPosition(s);
  for (int32_t left = s.columns; left > 0;) {
    // The cell after the last one that the image delivered is not in the image.
    if (s.inputPos == s.inputFilled) return Failure{ReadPastEnd, Operation::ReadFile};
    int32_t count = std::min(left, s.inputFilled - s.inputPos);
    placeInProcessingOrder(s.inputBlock.get() + s.inputPos, count, s.elevation.data(), position, s.columnsLeftToRight);
    s.inputPos += count;
    position += count * step(s);
    left -= count;
    // The next block is read as soon as the last cell of a block has been handed out.
    if (s.inputPos == BlockCells) {
      if (auto failure = readInputBlock(s)) return failure;
    }
  }
  return std::nullopt;
}

std::optional<Failure> writeSequentialRow(RowStreams& s) {
  int32_t position = firstPosition(s);
  for (int32_t left = s.columns; left > 0;) {
    int32_t count = std::min(left, BlockCells - s.outputPos);
    takeFromProcessingOrder(s.classRow.data(), position, count, s.outputBlock.get() + s.outputPos, s.columnsLeftToRight);
    s.outputPos += count;
    position += count * step(s);
    left -= count;
    if (s.outputPos == BlockCells) {
      if (auto failure = flushOutputBlock(s)) return failure;
    }
  }
  return std::nullopt;
}

/// The record of the first cell of processing row k in seek mode, where rows go bottom up.
off_t seekRecord(const RowStreams& s, int32_t k) { return static_cast<off_t>(s.rows - k) * s.columns; }

std::optional<Failure> readSeekRow(RowStreams& s, int32_t k) {
  int16_t* fileRow = s.inputBlock.get();
  size_t bytes = static_cast<size_t>(s.columns) * CellBytes;
  if (auto failure =
          failureOf(readExactlyAt(s.inputImage.fd(), fileRow, bytes, seekRecord(s, k) * static_cast<off_t>(CellBytes)),
                    Operation::ReadFile)) {
    return failure;
  }
  toHostOrder(fileRow, static_cast<size_t>(s.columns));
  placeInProcessingOrder(fileRow, s.columns, s.elevation.data(), firstPosition(s), s.columnsLeftToRight);
  return std::nullopt;
}

std::optional<Failure> writeSeekRow(RowStreams& s, int32_t k) {
  uint8_t* fileRow = s.outputBlock.get();
  takeFromProcessingOrder(s.classRow.data(), firstPosition(s), s.columns, fileRow, s.columnsLeftToRight);
  return failureOf(writeFullyAt(s.outputImage.fd(), fileRow, static_cast<size_t>(s.columns), seekRecord(s, k)),
                   Operation::WriteFile);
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

/// Seek mode: the output image created full of zero bytes, written in whole blocks, then closed.
std::optional<Failure> createZeroImage(RowStreams& s, std::string_view outputImagePath,
                                       std::string_view outputDocPath) {
  if (auto failure = createOutputImage(s, outputImagePath, outputDocPath)) return failure;
  std::memset(s.outputBlock.get(), 0, BlockCells);
  int64_t left = int64_t{s.rows} * s.columns;
  while (left > 0) {
    auto count = static_cast<size_t>(std::min<int64_t>(left, BlockCells));
    if (auto failure = writeOutputBytes(s, s.outputBlock.get(), count)) return failure;
    left -= static_cast<int64_t>(count);
  }
  return failureOf(closeFile(s.outputImage, true), Operation::CloseFile);
}

}  // namespace

std::optional<Failure> allocateRowBuffers(RowStreams& streams) {
  streams.inputBlock.reset(new (std::nothrow) int16_t[BlockCells]);
  if (!streams.inputBlock) return Failure{NotEnoughMemory, Operation::ObtainMemory};
  streams.outputBlock.reset(new (std::nothrow) uint8_t[BlockCells]);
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
    streams.outputPos = 0;
    return readInputBlock(streams);
  }
  if (auto failure = createZeroImage(streams, outputImagePath, outputDocPath)) return failure;
  OpenedFile output = openExistingFile(outputImagePath);
  if (auto failure = failureOf(output.code, Operation::OpenFile)) return failure;
  streams.outputImage = std::move(output.file);
  return std::nullopt;
}

std::optional<Failure> readElevationRow(RowStreams& streams, int32_t k) {
  return streams.rowsTopDown ? readSequentialRow(streams) : readSeekRow(streams, k);
}

std::optional<Failure> writeClassRow(RowStreams& streams, int32_t k) {
  return streams.rowsTopDown ? writeSequentialRow(streams) : writeSeekRow(streams, k);
}

std::optional<Failure> closeRowStreams(RowStreams& streams) {
  if (streams.rowsTopDown) {
    if (auto failure = flushOutputBlock(streams)) return failure;
  }
  if (auto failure = failureOf(closeFile(streams.inputImage, false), Operation::CloseFile)) return failure;
  return failureOf(closeFile(streams.outputImage, true), Operation::CloseFile);
}

}  // namespace leemap
