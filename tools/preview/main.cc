// leemap-preview: a PNG picture of an exposure raster over the shaded relief of its elevations.

#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_file.h"
#include "preview/png_file.h"
#include "preview/preview_image.h"
#include "preview/raster_files.h"

namespace {

enum PreviewStatus : int {
  PreviewOk = 0,
  PreviewUsage = 1,
  PreviewUnreadable = 2,  // a raster's files missing, short, not regular files or not readable as documented
  PreviewMismatch = 3,    // rasters of different sizes, or a cell size that is not positive
  PreviewWriteFailed = 4,  // the picture cannot be written, or would go over an input
};

constexpr std::string_view Usage =
    "usage: leemap-preview [--env-folder DIR] DEM EXPOSURE OUT.png\n"
    "  DEM        the elevation raster's name (DEM.img and DEM.doc), as leemap was given it\n"
    "  EXPOSURE   the exposure raster's name that leemap wrote (EXPOSURE.img and EXPOSURE.doc)\n"
    "  --env-folder DIR  find both names as leemap does through DIR/idrisi.env\n"
    "  --help, --version  print this text, or the version, and exit\n"
    "exit status: 0 written, 1 usage, 2 a raster unreadable, 3 rasters that do not match,\n"
    "4 the picture not written (a write failure, or OUT.png is an input or no writable file)\n";

constexpr std::string_view Me = "leemap-preview: ";

/// The raster name of an operand, given with or without the image extension.
std::string rasterName(std::string_view operand, const std::optional<leemap::tools::Environment>& environment) {
  std::string_view extension = environment ? std::string_view(environment->imageExt) : leemap::tools::ImageExtension;
  std::optional<std::string> name = leemap::tools::nameWithoutExtension(operand, extension);
  if (!name) return std::string(operand);
  std::cerr << Me << "note: " << operand << " read as the raster " << *name << "\n";
  return *name;
}

int run(const std::vector<std::string_view>& arguments) {
  std::optional<std::string> envFolder;
  std::vector<std::string> operands;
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
        std::cerr << Me << "--env-folder needs a folder\n" << Usage;
        return PreviewUsage;
      }
      envFolder = std::string(arguments[++i]);
    } else if (argument.size() > 1 && argument.front() == '-') {
      std::cerr << Me << "unknown option " << argument << "\n" << Usage;
      return PreviewUsage;
    } else {
      operands.emplace_back(argument);
    }
  }
  if (operands.size() != 3) {
    std::cerr << Usage;
    return PreviewUsage;
  }

  std::string problem;
  std::vector<std::string> inputs;
  std::optional<leemap::tools::Environment> environment;
  if (envFolder) {
    std::string path = *envFolder + (envFolder->ends_with('/') ? "" : "/") + std::string(leemap::EnvFileName);
    environment = leemap::tools::readEnvironmentFile(path, problem);
    if (!environment) {
      std::cerr << Me << problem << "\n";
      return PreviewUnreadable;
    }
    inputs.push_back(path);
  }
  const std::string demName = rasterName(operands[0], environment), classesName = rasterName(operands[1], environment);
  leemap::tools::RasterPaths demPaths = leemap::tools::rasterPaths(demName, environment);
  leemap::tools::RasterPaths classPaths = leemap::tools::rasterPaths(classesName, environment);
  inputs.insert(inputs.end(), {demPaths.image, demPaths.doc, classPaths.image, classPaths.doc});

  // The picture's place is settled before anything is read: never one of the files it is drawn
  // from, nor anything but a regular file the user may write.
  std::optional<leemap::tools::OutputTarget> target = leemap::tools::resolveOutputTarget(operands[2], problem);
  if (!target) {
    std::cerr << Me << problem << "\n";
    return PreviewWriteFailed;
  }
  if (std::optional<std::string> input = leemap::tools::inputAtTarget(*target, inputs)) {
    std::cerr << Me << "the output " << operands[2] << " is the input " << *input
              << ": the picture is not written over it\n";
    return PreviewWriteFailed;
  }

  std::optional<leemap::tools::ElevationRaster> elevations = leemap::tools::readElevationRaster(demPaths, problem);
  if (!elevations) {
    std::cerr << Me << problem << "\n";
    return PreviewUnreadable;
  }
  std::optional<leemap::tools::ClassRaster> classes = leemap::tools::readClassRaster(classPaths, problem);
  if (!classes) {
    std::cerr << Me << problem << "\n";
    return PreviewUnreadable;
  }
  if (classes->doc.columns != elevations->doc.columns || classes->doc.rows != elevations->doc.rows) {
    std::cerr << Me << demName << " has " << elevations->doc.columns << " columns and " << elevations->doc.rows
              << " rows, " << classesName << " " << classes->doc.columns << " and " << classes->doc.rows << "\n";
    return PreviewMismatch;
  }
  std::optional<leemap::tools::GroundCell> cell = leemap::tools::groundCell(elevations->doc);
  if (!cell) {
    std::cerr << Me << demName << ": its extent gives no positive cell size\n";
    return PreviewMismatch;
  }
  if (classes->unclassifiedCells > 0) {
    std::cerr << Me << "warning: " << classPaths.image << " holds " << classes->unclassifiedCells << " cell"
              << (classes->unclassifiedCells == 1 ? "" : "s")
              << " neither 1 (Protected) nor 2 (Exposed), drawn as relief alone\n";
  }
  std::optional<leemap::tools::WindTitle> wind = leemap::tools::parseWindTitle(classes->doc.title);
  if (!wind) {
    std::cerr << Me << "warning: the title of " << classesName << " names no wind direction; no arrow drawn\n";
  }
  leemap::tools::RgbImage image = leemap::tools::previewImage(*elevations, *cell, *classes, wind);

  std::optional<leemap::tools::PendingOutput> output = leemap::tools::PendingOutput::create(*target, problem);
  if (!output) {
    std::cerr << Me << problem << "\n";
    return PreviewWriteFailed;
  }
  if (!leemap::tools::writePng(output->fd(), image, problem)) {
    std::cerr << Me << "cannot write " << operands[2] << ": " << problem << "\n";
    return PreviewWriteFailed;
  }
  if (!output->commit(problem)) {
    std::cerr << Me << problem << "\n";
    return PreviewWriteFailed;
  }
  return PreviewOk;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // Rasters within the size limit that still do not fit: as an input that cannot be read.
    std::cerr << Me << "not enough memory for the rasters and their picture\n";
    return PreviewUnreadable;
  }
}
