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
  PreviewUsage = 1,
  PreviewUnreadable = 2,  // a raster's files missing, short, not regular files or not readable as documented
  PreviewMismatch = 3,    // rasters of different sizes, or a cell size that is not positive
  PreviewWriteFailed = 4,  // the picture cannot be written, or would go over an input
};

#ifdef LEEMAP_PREVIEW_GDAL
constexpr std::string_view Usage =
    "usage: leemap-preview [--env-folder DIR] [--band N] DEM EXPOSURE OUT.png\n"
    "  DEM        the elevations: a raster name of leemap (DEM.img and DEM.doc), or a raster file\n"
    "             that GDAL reads (the SRC given to leemap-map)\n"
    "  EXPOSURE   what was made of them: a raster name that leemap wrote, or a raster file that\n"
    "             leemap-map wrote, of classes or of the sheltered shares of a --rose run\n"
    "  An operand whose documentation file NAME.doc exists is a raster of leemap; any other file\n"
    "  is read through GDAL.\n"
    "  --band N   the band of EXPOSURE to draw, for a map of several directions (default 1)\n"
    "  --env-folder DIR  find the raster names of leemap as leemap does through DIR/idrisi.env\n"
    "  --help, --version  print this text, or the version, and exit\n"
    "exit status: 0 written, 1 usage, 2 a raster unreadable, 3 rasters that do not match,\n"
    "4 the picture not written (a write failure, or OUT.png is an input or no writable file)\n";
#else
constexpr std::string_view Usage =
    "usage: leemap-preview [--env-folder DIR] DEM EXPOSURE OUT.png\n"
    "  DEM        the elevation raster's name (DEM.img and DEM.doc), as leemap was given it\n"
    "  EXPOSURE   the exposure raster's name that leemap wrote (EXPOSURE.img and EXPOSURE.doc)\n"
    "  --env-folder DIR  find both names as leemap does through DIR/idrisi.env\n"
    "  --help, --version  print this text, or the version, and exit\n"
    "exit status: 0 written, 1 usage, 2 a raster unreadable, 3 rasters that do not match,\n"
    "4 the picture not written (a write failure, or OUT.png is an input or no writable file)\n";
#endif

constexpr std::string_view Me = "leemap-preview";

struct Arguments {
  std::optional<std::string> envFolder;
  int band = 1;
  std::vector<std::string> operands;
};

#ifdef LEEMAP_PREVIEW_GDAL
/// The band number of --band: 1 to 65535.
std::optional<int> bandNumber(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int band = std::stoi(std::string(text));
  if (band < 1 || band > 65535) return std::nullopt;
  return band;
}
#endif

/// An operand and how it is read. The documentation file decides: a name (given with or without
/// the image extension) whose documentation file exists is a raster of the program; otherwise an
/// operand that names a file is a raster file for GDAL, and anything else is taken as the name of
/// a raster of the program, which then cannot be opened.
struct Operand {
  std::string given;
  bool rasterFile = false;
  std::string name;   // of a raster of the program
  RasterPaths paths;  // of a raster of the program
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

int run(const std::vector<std::string_view>& arguments) {
  ToolMessages messages(Me, std::cerr, false);
  Arguments line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      std::cout << Usage;
      return PreviewOk;
    }
    if (argument == "--version") {
      std::cout << "leemap-preview " << LEEMAP_VERSION << "\n";
      return PreviewOk;
    }
    if (argument == "--env-folder") {
      if (i + 1 == arguments.size()) {
        std::cerr << Me << ": --env-folder needs a folder\n" << Usage;
        return PreviewUsage;
      }
      line.envFolder = std::string(arguments[++i]);
#ifdef LEEMAP_PREVIEW_GDAL
    } else if (argument == "--band") {
      std::optional<int> band = i + 1 == arguments.size() ? std::nullopt : bandNumber(arguments[++i]);
      if (!band) {
        std::cerr << Me << ": --band needs a band number from 1\n" << Usage;
        return PreviewUsage;
      }
      line.band = *band;
#endif
    } else if (argument.size() > 1 && argument.front() == '-') {
      std::cerr << Me << ": unknown option " << argument << "\n" << Usage;
      return PreviewUsage;
    } else {
      line.operands.emplace_back(argument);
    }
  }
  if (line.operands.size() != 3) {
    std::cerr << Usage;
    return PreviewUsage;
  }

  std::string problem;
  std::vector<std::string> inputs;
  std::optional<Environment> environment;
  if (line.envFolder) {
    std::string path = *line.envFolder + (line.envFolder->ends_with('/') ? "" : "/") + std::string(leemap::EnvFileName);
    environment = readEnvironmentFile(path, problem);
    if (!environment) {
      messages.failure(problem);
      return PreviewUnreadable;
    }
    inputs.push_back(path);
  }
  const Operand dem = operandOf(line.operands[0], environment, messages);
  const Operand exposure = operandOf(line.operands[1], environment, messages);
  for (const Operand* operand : {&dem, &exposure}) {
    if (operand->rasterFile) {
      inputs.push_back(operand->given);
    } else {
      inputs.insert(inputs.end(), {operand->paths.image, operand->paths.doc});
    }
  }

  // The picture's place is settled, and held against other runs, before anything is read: never
  // one of the files it is drawn from, nor anything but a regular file the user may write or a
  // link, which the picture replaces as a link.
  const std::string& out = line.operands[2];
  std::optional<OutputLock> lock = OutputLock::take(out, problem);
  std::optional<OutputTarget> target = lock ? outputTarget(out, problem) : std::nullopt;
  if (!target) {
    messages.failure(problem);
    return PreviewWriteFailed;
  }
  auto overAnInput = [&](const std::vector<std::string>& files) {
    std::optional<std::string> input = inputAtTarget(*target, files);
    if (!input) return false;
    messages.failure("the output " + out + " is the input " + *input + ": the picture is not written over it");
    return true;
  };
  if (overAnInput(inputs)) return PreviewWriteFailed;

#ifdef LEEMAP_PREVIEW_GDAL
  GdalErrors gdal;
#endif
  // The files that GDAL lists for a raster file, once it is open: a side file may be the target.
  std::vector<std::string> rasterFiles;
  std::unique_ptr<ElevationInput> elevations;
  std::unique_ptr<ExposureInput> classes;
  for (const Operand* operand : {&dem, &exposure}) {
    if (operand->rasterFile) {
#ifdef LEEMAP_PREVIEW_GDAL
      if (operand == &dem) {
        elevations = openRasterElevations(operand->given, rasterFiles, problem);
      } else {
        classes = openRasterExposure(operand->given, line.band, rasterFiles, problem);
      }
#else
      problem = operand->given + " is no raster of leemap (there is no " + operand->paths.doc +
                "), and this leemap-preview was built without GDAL, which reads other rasters";
#endif
    } else if (operand == &dem) {
      elevations = openProgramElevations(operand->paths, problem);
    } else if (line.band != 1) {
      problem = operand->name + " is a raster of one band: --band " + std::to_string(line.band) + " names none";
    } else {
      classes = openProgramClasses(operand->paths, operand->name, problem);
    }
    if (operand == &dem ? !elevations : !classes) {
      messages.failure(problem);
      return PreviewUnreadable;
    }
  }
  if (overAnInput(rasterFiles)) return PreviewWriteFailed;

  const std::string demName = dem.rasterFile ? dem.given : dem.name;
  const std::string exposureName = exposure.rasterFile ? exposure.given : exposure.name;
  if (classes->columns() != elevations->columns() || classes->rows() != elevations->rows()) {
    messages.failure(demName + " has " + std::to_string(elevations->columns()) + " columns and " +
                     std::to_string(elevations->rows()) + " rows, " + exposureName + " " +
                     std::to_string(classes->columns()) + " and " + std::to_string(classes->rows()));
    return PreviewMismatch;
  }
  if (!elevations->cell()) {
    messages.failure(demName + (dem.rasterFile ? ": its geotransform" : ": its extent") +
                     " gives no positive cell size");
    return PreviewMismatch;
  }

  PreviewLayout layout = previewLayout(elevations->columns(), elevations->rows(), classes->kind());
  ElevationGrid relief;
  Overlay overlay;
  if (!elevations->read(layout.shrink, relief, problem) || !classes->read(layout.shrink, overlay, messages, problem)) {
    messages.failure(problem);
    return PreviewUnreadable;
  }
  RgbImage image = previewImage(layout, relief, overlay);

  std::vector<std::string> notes;
  std::optional<PendingFileSet> output = PendingFileSet::create(std::move(*lock), notes, problem);
  for (const std::string& note : notes) messages.note(note);
  inputs.insert(inputs.end(), rasterFiles.begin(), rasterFiles.end());
  if (!output ||
      !output->writeFile(output->outputName(), [&](int fd, std::string& reason) { return writePng(fd, image, reason); }, problem) ||
      !output->commit({true, "", inputs}, notes, problem)) {
    messages.failure(problem);
    return PreviewWriteFailed;
  }
  return PreviewOk;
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
