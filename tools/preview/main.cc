// leemap-preview: a PNG picture of an exposure raster over the shaded relief of its elevations.

#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_file.h"
#include "common/tool_messages.h"
#include "preview/png_file.h"
#include "preview/preview_command.h"
#include "preview/preview_image.h"
#include "preview/preview_inputs.h"
#include "preview/raster_files.h"
#ifdef LEEMAP_PREVIEW_GDAL
#include "common/gdal_errors.h"
#include "preview/gdal_inputs.h"
#endif

namespace {

using namespace leemap::tools;

enum PreviewStatus : int {
  PreviewOk = 0,
  PreviewUsageError = 1,
  PreviewUnreadable = 2,  // a raster's files missing, short, not regular files or not readable as documented
  PreviewMismatch = 3,    // rasters of different sizes, or a cell size that is not positive
  PreviewWriteFailed = 4,  // the picture cannot be written, or would go over an input
};

constexpr std::string_view Me = "leemap-preview";

/// An operand and how it is read. The documentation file decides: a name (given with or without
/// the image extension) whose documentation file exists is a raster of the program; otherwise an
/// operand that names a file is a raster file for GDAL, and anything else is taken as the name of
/// a raster of the program, which then cannot be opened.
struct Operand {
  std::string given;
  bool rasterFile = false;
  std::string name;   // of a raster of the program
  RasterPaths paths;  // of a raster of the program

  /// How messages name it.
  const std::string& shownName() const { return rasterFile ? given : name; }
};

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Operand operandOf(std::string_view given, const std::optional<Environment>& environment, ToolMessages& messages) {
  std::string_view extension = environment ? std::string_view(environment->imageExt) : ImageExtension;
  std::optional<std::string> withoutExtension = nameWithoutExtension(given, extension);
  Operand operand{std::string(given), false, withoutExtension.value_or(std::string(given)), {}};
  operand.paths = rasterPaths(operand.name, environment);
  if (!exists(operand.paths.doc) && exists(operand.given)) {
    operand.rasterFile = true;
    return operand;
  }
  if (withoutExtension) messages.note(std::string(given) + " read as the raster " + operand.name);
  return operand;
}

/// The rasters of a picture and the files it is drawn from: the environment file and the
/// program's rasters' files as named, then the files that GDAL lists for raster files, once open
/// (a side file may be the picture's target).
struct Inputs {
  Operand dem, exposure;
  std::vector<std::string> files;
  std::vector<std::string> rasterFiles;
  std::unique_ptr<ElevationInput> elevations;
  std::unique_ptr<ExposureInput> classes;
};

/// The operands as rasters, found through the environment file of --env-folder where it is given;
/// false, with the reason said, when that file cannot be read.
bool findInputs(const PreviewRequest& request, Inputs& inputs, ToolMessages& messages) {
  std::optional<Environment> environment;
  if (request.envFolder) {
    const std::string& folder = *request.envFolder;
    std::string path = folder + (folder.ends_with('/') ? "" : "/") + std::string(leemap::EnvFileName);
    std::string problem;
    environment = readEnvironmentFile(path, problem);
    if (!environment) {
      messages.failure(problem);
      return false;
    }
    inputs.files.push_back(path);
  }
  inputs.dem = operandOf(request.dem, environment, messages);
  inputs.exposure = operandOf(request.exposure, environment, messages);
  for (const Operand* operand : {&inputs.dem, &inputs.exposure}) {
    if (operand->rasterFile) {
      inputs.files.push_back(operand->given);
    } else {
      inputs.files.insert(inputs.files.end(), {operand->paths.image, operand->paths.doc});
    }
  }
  return true;
}

/// The picture's place, held against other runs from before anything is read: never one of the
/// files it is drawn from, nor anything but a regular file the user may write or a link, which
/// the picture replaces as a link.
class PicturePlace {
 public:
  /// The place of `picture`; nothing, with the reason said, when it cannot be held or is no place
  /// for the picture.
  static std::optional<PicturePlace> take(const std::string& picture, ToolMessages& messages) {
    std::string problem;
    std::optional<OutputLock> lock = OutputLock::take(picture, problem);
    std::optional<OutputTarget> target = lock ? outputTarget(picture, problem) : std::nullopt;
    if (!target) {
      messages.failure(problem);
      return std::nullopt;
    }
    return PicturePlace(picture, std::move(*lock), std::move(*target));
  }

  /// Whether the place is one of `files`, said as the reason when it is.
  bool overAnInput(const std::vector<std::string>& files, ToolMessages& messages) const {
    std::optional<std::string> input = inputAtTarget(target_, files);
    if (!input) return false;
    messages.failure("the output " + picture_ + " is the input " + *input + ": the picture is not written over it");
    return true;
  }

  /// Writes the picture there; false, with the reason said, when it cannot be written.
  bool write(const RgbImage& image, const std::vector<std::string>& inputs, ToolMessages& messages) && {
    std::vector<std::string> notes;
    std::string problem;
    std::optional<PendingFileSet> output = PendingFileSet::create(std::move(lock_), notes, problem);
    for (const std::string& note : notes) messages.note(note);
    auto png = [&](int fd, std::string& reason) { return writePng(fd, image, reason); };
    if (!output || !output->writeFile(output->outputName(), png, problem) ||
        !output->commit({true, "", inputs}, notes, problem)) {
      messages.failure(problem);
      return false;
    }
    return true;
  }

 private:
  PicturePlace(std::string picture, OutputLock lock, OutputTarget target)
      : picture_(std::move(picture)), lock_(std::move(lock)), target_(std::move(target)) {}

  std::string picture_;
  OutputLock lock_;
  OutputTarget target_;
};

/// Opens the elevations and the exposure raster (its band `band`); false, with the reason said,
/// when one cannot be read as such.
bool openRasters(int band, Inputs& inputs, ToolMessages& messages) {
  std::string problem;
  for (const Operand* operand : {&inputs.dem, &inputs.exposure}) {
    bool elevations = operand == &inputs.dem;
    if (operand->rasterFile) {
#ifdef LEEMAP_PREVIEW_GDAL
      if (elevations) {
        inputs.elevations = openRasterElevations(operand->given, inputs.rasterFiles, problem);
      } else {
        inputs.classes = openRasterExposure(operand->given, band, inputs.rasterFiles, problem);
      }
#else
      problem = operand->given + " is no raster of leemap (there is no " + operand->paths.doc +
                "), and this leemap-preview was built without GDAL, which reads other rasters";
#endif
    } else if (elevations) {
      inputs.elevations = openProgramElevations(operand->paths, problem);
    } else if (band != 1) {
      problem = operand->name + " is a raster of one band: --band " + std::to_string(band) + " names none";
    } else {
      inputs.classes = openProgramClasses(operand->paths, operand->name, problem);
    }
    if (elevations ? !inputs.elevations : !inputs.classes) {
      messages.failure(problem);
      return false;
    }
  }
  return true;
}

/// Whether the rasters lie on one grid of cells of a positive size; the reason said when not.
bool onOneGrid(const Inputs& inputs, ToolMessages& messages) {
  const ElevationInput& elevations = *inputs.elevations;
  const ExposureInput& classes = *inputs.classes;
  if (classes.columns() != elevations.columns() || classes.rows() != elevations.rows()) {
    messages.failure(inputs.dem.shownName() + " has " + std::to_string(elevations.columns()) + " columns and " +
                     std::to_string(elevations.rows()) + " rows, " + inputs.exposure.shownName() + " " +
                     std::to_string(classes.columns()) + " and " + std::to_string(classes.rows()));
    return false;
  }
  if (!elevations.cell()) {
    messages.failure(inputs.dem.shownName() + (inputs.dem.rasterFile ? ": its geotransform" : ": its extent") +
                     " gives no positive cell size");
    return false;
  }
  return true;
}

/// The picture of the rasters on the picture's grid; false, with the reason said, when they
/// cannot be read.
bool drawPicture(const Inputs& inputs, RgbImage& image, ToolMessages& messages) {
  PreviewLayout layout =
      previewLayout(inputs.elevations->columns(), inputs.elevations->rows(), inputs.classes->kind());
  ElevationGrid relief;
  Overlay overlay;
  std::string problem;
  if (!inputs.elevations->read(layout.shrink, relief, problem) ||
      !inputs.classes->read(layout.shrink, overlay, messages, problem)) {
    messages.failure(problem);
    return false;
  }
  image = previewImage(layout, relief, overlay);
  return true;
}

int run(const std::vector<std::string_view>& arguments) {
  PreviewCommand command = parsePreviewCommand(arguments);
  if (std::optional<int> answered = answerWithoutRun(command.line, Me, LEEMAP_VERSION, PreviewUsage, std::cout,
                                                     std::cerr, UsageErrorForm::FollowedByUsage)) {
    return *answered;
  }
  if (command.line.operands.size() != 3) {
    std::cerr << PreviewUsage;
    return PreviewUsageError;
  }
  const PreviewRequest& request = command.request;
  ToolMessages messages(Me, std::cerr, false);
  Inputs inputs;
  if (!findInputs(request, inputs, messages)) return PreviewUnreadable;
  std::optional<PicturePlace> place = PicturePlace::take(request.picture, messages);
  if (!place || place->overAnInput(inputs.files, messages)) return PreviewWriteFailed;
#ifdef LEEMAP_PREVIEW_GDAL
  GdalErrors gdal;
#endif
  if (!openRasters(request.band, inputs, messages)) return PreviewUnreadable;
  if (place->overAnInput(inputs.rasterFiles, messages)) return PreviewWriteFailed;
  if (!onOneGrid(inputs, messages)) return PreviewMismatch;
  RgbImage image;
  if (!drawPicture(inputs, image, messages)) return PreviewUnreadable;
  inputs.files.insert(inputs.files.end(), inputs.rasterFiles.begin(), inputs.rasterFiles.end());
  return std::move(*place).write(image, inputs.files, messages) ? PreviewOk : PreviewWriteFailed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // Rasters that still do not fit: as an input that cannot be read.
    std::cerr << Me << ": not enough memory for the rasters and their picture\n";
    return PreviewUnreadable;
  }
}
