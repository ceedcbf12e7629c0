/*
 * Finds and loads the files of a raster. A name becomes two paths, with or without an environment
 * file; the documentation is then parsed and checked before the image is opened, because its
 * columns and rows set the size of the buffers and the number of bytes to read. Both file kinds go
 * through openInput() and readUpTo(), and a failure at any step travels up as an empty result with
 * its reason in `problem`.
 */
#include "preview/raster_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/host_files.h"
#include "files/text_file.h"
#include "idrisi/environment.h"
#include "raster/raster_grid.h"

namespace leemap::tools {
namespace {

/// Opens an input without waiting on it: a FIFO or a device is refused, not read.
std::optional<FileHandle> openInput(const std::string& path, std::string& problem) {
  int fd;
  do {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the check below can
    // refuse it. O_NOCTTY keeps a terminal from becoming the controlling one.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    problem = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  FileHandle file(fd);
  struct stat info {};
  // Asks the open descriptor and not the path, so the answer holds for the very file that is read
  // afterwards.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = "cannot read " + path + ": it is not a regular file";
    return std::nullopt;
  }
  return file;
}

/// Reads up to `size` bytes, fewer only at the end of the file.
bool readUpTo(int fd, char* buffer, std::size_t size, std::size_t& got, const std::string& path,
              std::string& problem) {
  got = 0;
  // One read() may deliver less than asked for, so it is repeated until the buffer is full. The
  // end of the file is no error here: `got` tells the caller how much there was.
  while (got < size) {
    ssize_t part = ::read(fd, buffer + got, size - got);
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) {
      problem = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return true;
}

std::optional<std::string> textFile(const std::string& path, std::string& problem) {
  std::optional<FileHandle> file = openInput(path, problem);
  if (!file) return std::nullopt;
  std::string text;
  std::string block(65536, '\0');
  while (text.size() < TextFileLimit) {
    std::size_t got = 0;
    // The last request is cut to what the limit still allows. A longer file is not refused; its
    // text simply ends at the limit.
    if (!readUpTo(file->fd(), block.data(), std::min(block.size(), TextFileLimit - text.size()), got, path, problem)) {
      return std::nullopt;
    }
    text.append(block, 0, got);
    // A short block does not end the loop; the end of the file is noticed by the next read, which
    // gets nothing.
    if (got == 0) break;
  }
  return text;
}

std::optional<Documentation> readDoc(const RasterPaths& paths, std::string_view dataType, std::string& problem) {
  std::optional<std::string> text = textFile(paths.doc, problem);
  if (!text) return std::nullopt;
  std::optional<Documentation> doc = parseDocumentation(*text, problem);
  if (!doc) {
    problem = paths.doc + ": " + problem;
    return std::nullopt;
  }
  if (doc->dataType != dataType || doc->fileType != FileTypeWords[BinaryFileType]) {
    problem = paths.doc + ": data type " + doc->dataType + ", file type " + doc->fileType + "; expected " +
              std::string(dataType) + " and binary";
    return std::nullopt;
  }
  // Bounds the size before readImage() multiplies columns by rows and allocates that many cells.
  if (doc->columns > MaxCells || doc->rows > MaxCells) {
    problem = paths.doc + ": " + std::to_string(doc->columns) + " columns and " + std::to_string(doc->rows) +
              " rows; leemap's rasters have at most " + std::to_string(MaxCells) + " of each";
    return std::nullopt;
  }
  return doc;
}

/// The image's cells, row by row: exactly columns x rows cells of `cellBytes` bytes each, each
/// turned into a cell by `decode`.
template <typename Cell, typename Decode>
bool readImage(const RasterPaths& paths, const Documentation& doc, std::size_t cellBytes, Decode decode,
               std::vector<Cell>& cells, std::string& problem) {
  std::optional<FileHandle> file = openInput(paths.image, problem);
  if (!file) return false;
  const auto columns = static_cast<std::size_t>(doc.columns), rows = static_cast<std::size_t>(doc.rows);
  cells.resize(columns * rows);
  std::string row(columns * cellBytes, '\0');
  std::size_t total = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t got = 0;
    if (!readUpTo(file->fd(), row.data(), row.size(), got, paths.image, problem)) return false;
    total += got;
    // readUpTo() stops short only at the end of the file, so the image is too small. For 100
    // columns and 50 rows of two bytes, a file of 9950 bytes fails in the last row with 150 of its
    // 200 bytes, and the message sets 9950 against 10000. Bytes beyond the last row are never
    // read.
    if (got < row.size()) {
      problem = paths.image + " holds " + std::to_string(total) + " bytes, fewer than the " +
                std::to_string(columns * rows * cellBytes) + " of its " + std::to_string(columns) +
                " columns and " + std::to_string(rows) + " rows";
      return false;
    }
    for (std::size_t c = 0; c < columns; ++c) cells[r * columns + c] = decode(row.data() + c * cellBytes);
  }
  return true;
}

/// The number behind a word of the title, or nothing.
std::optional<double> numberAfter(const std::string& title, std::string_view word) {
  std::size_t at = title.find(word);
  if (at == std::string::npos) return std::nullopt;
  // strtod() skips the spaces behind the word and stops at the first character that is no part of
  // a number, at the latest at the string's closing zero.
  const char* start = title.c_str() + at + word.size();
  char* end = nullptr;
  double value = std::strtod(start, &end);
  // Nothing was converted, which the returned 0 alone could not tell from a real zero.
  if (end == start) return std::nullopt;
  return value;
}

}  // namespace

RasterPaths rasterPaths(const std::string& name, const std::optional<Environment>& environment) {
  if (!environment) return {name + std::string(ImageExtension), name + std::string(DocExtension)};
  // The parts are joined without a separator, so the folder has to end in its own.
  return {environment->folder + name + environment->imageExt, environment->folder + name + environment->docExt};
}

std::optional<Environment> readEnvironmentFile(const std::string& path, std::string& problem) {
  std::optional<FileHandle> file = openInput(path, problem);
  if (!file) return std::nullopt;
  TextReader reader;
  reader.file = std::move(*file);
  reader.byteLimit = TextFileLimit;
  GisEnvironment read;
  // True means failure here, with the error number left in the reader.
  if (readEnvironmentLines(reader, read)) {
    problem = "cannot read " + path + ": " + std::strerror(reader.hostError);
    return std::nullopt;
  }
  return Environment{hostPath(read.folder), read.imageExt, read.docExt};
}

std::optional<ElevationRaster> readElevationRaster(const RasterPaths& paths, std::string& problem) {
  std::optional<Documentation> doc = readDoc(paths, DataTypeWords[IntegerDataType], problem);
  if (!doc) return std::nullopt;
  ElevationRaster raster{*doc, {}};
  auto lowByteFirst = [](const char* bytes) {
    // Taken as unsigned first, since a negative char would spread its sign over the other byte.
    // Bytes 44 and 1 give 44 + 256 = 300; 255 and 255 give 65535, which the cast to int16_t turns
    // into -1. The host's own byte order plays no part.
    auto low = static_cast<unsigned char>(bytes[0]), high = static_cast<unsigned char>(bytes[1]);
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  };
  if (!readImage(paths, *doc, 2, lowByteFirst, raster.cells, problem)) return std::nullopt;
  return raster;
}

std::optional<ClassRaster> readClassRaster(const RasterPaths& paths, std::string& problem) {
  std::optional<Documentation> doc = readDoc(paths, DataTypeWords[ByteDataType], problem);
  if (!doc) return std::nullopt;
  ClassRaster raster{*doc, {}, 0};
  auto byte = [](const char* bytes) { return static_cast<uint8_t>(bytes[0]); };
  if (!readImage(paths, *doc, 1, byte, raster.cells, problem)) return std::nullopt;
  // Adds 1 for each cell of neither class. The cells themselves keep their values, so the count is
  // a report and not a correction.
  for (uint8_t cell : raster.cells) raster.unclassifiedCells += cell != Protected && cell != Exposed;
  return raster;
}

std::optional<WindTitle> parseWindTitle(const std::string& title) {
  std::optional<double> direction = numberAfter(title, "Wind direction");
  std::optional<double> inflection = numberAfter(title, "Inflection");
  // Both numbers are required: a title that names just one of them counts as naming no wind.
  if (!direction || !inflection) return std::nullopt;
  return WindTitle{*direction, *inflection};
}

}  // namespace leemap::tools
