#pragma once
// A raster that leemap wrote: NAME.doc, the documentation of byte cells in binary form, and
// NAME.img, one byte per cell, north row first, each row west to east.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/idrisi_text.h"
#include "common/tool_status.h"
#include "numeric/real_num.h"

namespace leemap::tools {

class ProgramOutput {
 public:
  /// Opens NAME.doc and NAME.img (NAME may be given with either extension); nothing, the reason
  /// and the status (unreadable, or refused when it is no byte raster) when they cannot serve.
  static std::unique_ptr<ProgramOutput> open(std::string_view name, std::string& problem, ToolStatus& status);
  ~ProgramOutput();
  ProgramOutput(const ProgramOutput&) = delete;
  ProgramOutput& operator=(const ProgramOutput&) = delete;

  const Documentation& doc() const { return doc_; }
  const std::string& docPath() const { return docPath_; }
  std::vector<std::string> files() const { return {imagePath_, docPath_}; }

  /// Reads the next row of the image (columns bytes).
  bool readRow(uint8_t* cells, std::string& problem);

 private:
  ProgramOutput() = default;

  Documentation doc_;
  std::string imagePath_;
  std::string docPath_;
  std::FILE* image_ = nullptr;
};

/// The wind direction and the inflection angle that an output's title names
/// ("Wind direction 200.0   Inflection  6.0"), each read in the real form.
struct TitleWind {
  RealNum direction;
  RealNum angle;
};
std::optional<TitleWind> windOfTitle(std::string_view title);

/// The coordinate system that a reference system of the documentation names, as GDAL takes it:
/// "utm-33n" the UTM zone on WGS 84 (EPSG:32633), "utm-25s" EPSG:32725, "lat/long" EPSG:4326
/// (in any case); nothing for any other.
std::optional<std::string> coordinateSystemOf(std::string_view refSystem);

}  // namespace leemap::tools
