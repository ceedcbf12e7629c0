#include "preview/raster_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace leemap::tools {
namespace {

std::optional<std::string> fileBytes(const std::string& path, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    problem = "cannot read " + path;
    return std::nullopt;
  }
  return bytes.str();
}

std::optional<Documentation> readDoc(const RasterPaths& paths, std::string_view dataType, std::string& problem) {
  std::optional<std::string> text = fileBytes(paths.doc, problem);
  if (!text) return std::nullopt;
  std::optional<Documentation> doc = parseDocumentation(*text, problem);
  if (!doc) {
    problem = paths.doc + ": " + problem;
    return std::nullopt;
  }
  if (doc->dataType != dataType || doc->fileType != "binary") {
    problem = paths.doc + ": data type " + doc->dataType + ", file type " + doc->fileType + "; expected " +
              std::string(dataType) + " and binary";
    return std::nullopt;
  }
  return doc;
}

std::optional<std::string> imageBytes(const RasterPaths& paths, const Documentation& doc, std::size_t cellBytes,
                                      std::string& problem) {
  std::optional<std::string> image = fileBytes(paths.image, problem);
  if (!image) return std::nullopt;
  std::size_t needed = static_cast<std::size_t>(doc.columns) * static_cast<std::size_t>(doc.rows) * cellBytes;
  if (image->size() < needed) {
    problem = paths.image + " holds " + std::to_string(image->size()) + " bytes, fewer than the " +
              std::to_string(needed) + " of its " + std::to_string(doc.columns) + " columns and " +
              std::to_string(doc.rows) + " rows";
    return std::nullopt;
  }
  return image;
}

/// The number behind a word of the title, or nothing.
std::optional<double> numberAfter(const std::string& title, std::string_view word) {
  std::size_t at = title.find(word);
  if (at == std::string::npos) return std::nullopt;
  const char* start = title.c_str() + at + word.size();
  char* end = nullptr;
  double value = std::strtod(start, &end);
  if (end == start) return std::nullopt;
  return value;
}

}  // namespace

RasterPaths rasterPaths(const std::string& name, const std::optional<Environment>& environment) {
  if (!environment) return {name + ".img", name + ".doc"};
  return {environment->folder + name + environment->imageExt, environment->folder + name + environment->docExt};
}

std::optional<ElevationRaster> readElevationRaster(const RasterPaths& paths, std::string& problem) {
  std::optional<Documentation> doc = readDoc(paths, "integer", problem);
  if (!doc) return std::nullopt;
  std::optional<std::string> image = imageBytes(paths, *doc, 2, problem);
  if (!image) return std::nullopt;
  ElevationRaster raster{*doc, {}};
  raster.cells.resize(static_cast<std::size_t>(doc->columns) * static_cast<std::size_t>(doc->rows));
  for (std::size_t i = 0; i < raster.cells.size(); ++i) {
    auto low = static_cast<unsigned char>((*image)[2 * i]), high = static_cast<unsigned char>((*image)[2 * i + 1]);
    raster.cells[i] = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }
  return raster;
}

std::optional<ClassRaster> readClassRaster(const RasterPaths& paths, std::string& problem) {
  std::optional<Documentation> doc = readDoc(paths, "byte", problem);
  if (!doc) return std::nullopt;
  std::optional<std::string> image = imageBytes(paths, *doc, 1, problem);
  if (!image) return std::nullopt;
  ClassRaster raster{*doc, {}};
  raster.cells.assign(image->begin(), image->begin() + static_cast<std::ptrdiff_t>(doc->columns) * doc->rows);
  return raster;
}

std::optional<WindTitle> parseWindTitle(const std::string& title) {
  std::optional<double> direction = numberAfter(title, "Wind direction");
  std::optional<double> inflection = numberAfter(title, "Inflection");
  if (!direction || !inflection) return std::nullopt;
  return WindTitle{*direction, *inflection};
}

}  // namespace leemap::tools
