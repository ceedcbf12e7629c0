/*
 * Puts the program's own rasters behind the two input interfaces of the preview. The open
 * functions load a raster whole and return null with a reason on failure; otherwise the object
 * they return owns the cells. Its size can then be asked for the layout, and read() resamples the
 * cells in memory for the chosen shrink, so it has no failure of its own to report.
 */
#include "preview/preview_inputs.h"

#include <utility>

namespace leemap::tools {
namespace {

class ProgramElevations final : public ElevationInput {
 public:
  explicit ProgramElevations(ElevationRaster raster) : raster_(std::move(raster)) {}
  int columns() const override { return raster_.doc.columns; }
  int rows() const override { return raster_.doc.rows; }
  std::optional<GroundCell> cell() const override { return groundCell(raster_.doc); }
  bool read(int shrink, ElevationGrid& grid, std::string&) override {
    // Dereferences cell() unchecked: the caller must have seen that it gives a size.
    grid = elevationGrid(raster_, *cell(), shrink);
    return true;
  }

 private:
  ElevationRaster raster_;
};

class ProgramClasses final : public ExposureInput {
 public:
  ProgramClasses(ClassRaster raster, std::string image, std::string name)
      : raster_(std::move(raster)), image_(std::move(image)), name_(std::move(name)) {}
  int columns() const override { return raster_.doc.columns; }
  int rows() const override { return raster_.doc.rows; }
  OverlayKind kind() const override { return OverlayKind::Classes; }
  bool read(int shrink, Overlay& overlay, ToolMessages& messages, std::string&) override {
    // Counted over the whole raster, so for a shrunk picture the number can include cells that no
    // pixel shows.
    if (std::size_t cells = raster_.unclassifiedCells; cells > 0) {
      messages.warning(image_ + " holds " + std::to_string(cells) + " cell" + (cells == 1 ? "" : "s") +
                       " neither 1 (Protected) nor 2 (Exposed), drawn as relief alone");
    }
    overlay = classOverlay(raster_, shrink);
    // Must follow classOverlay(), which fills in the wind from the title.
    if (!overlay.wind) messages.warning("the title of " + name_ + " names no wind direction; no arrow drawn");
    return true;
  }

 private:
  ClassRaster raster_;
  std::string image_;
  std::string name_;
};

}  // namespace

std::unique_ptr<ElevationInput> openProgramElevations(const RasterPaths& paths, std::string& problem) {
  std::optional<ElevationRaster> raster = readElevationRaster(paths, problem);
  if (!raster) return nullptr;
  return std::make_unique<ProgramElevations>(std::move(*raster));
}

std::unique_ptr<ExposureInput> openProgramClasses(const RasterPaths& paths, const std::string& name,
                                                  std::string& problem) {
  std::optional<ClassRaster> raster = readClassRaster(paths, problem);
  if (!raster) return nullptr;
  return std::make_unique<ProgramClasses>(std::move(*raster), paths.image, name);
}

}  // namespace leemap::tools
