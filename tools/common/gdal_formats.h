#pragma once
// GDAL's raster formats as the GDAL utilities present and choose them: the list of --formats, the
// format of an output named by its extension, and the --config options of a command line.

#include <optional>
#include <ostream>
#include <string>

#include "common/command_line.h"

namespace leemap::tools {

/// Sets the --config options of the command line, in their order, before GDAL is used.
void applyConfigOptions(const OutputOptions& options);

/// Lists the raster formats on standard output as `gdalinfo --formats` does (GDAL's own processor
/// of the general options): "Supported Formats:", then a line for each, "  GTiff -raster-
/// (rw+vs): GeoTIFF" (r read, w+ created, w copied, v virtual files, s subdatasets). `out` is
/// flushed first, so that the list follows what stands there.
void listRasterFormats(std::ostream& out);

/// What a command line that names GDAL's general options gives, after its --config options are
/// set: the list of --formats on `out` and its exit status; nothing for any other command line.
std::optional<int> answerGdalOptions(const CommandLine& line, std::ostream& out);

/// The format of an output named `path` when no format is given, as the GDAL utilities choose it:
/// the one raster format that writes files of its extension (in any case); GeoTIFF for .tif and
/// .tiff, for a name without an extension and for an extension of no format. Nothing and the
/// reason, naming the candidates, when several formats take the extension.
std::optional<std::string> formatOfExtension(const std::string& path, std::string& problem);

}  // namespace leemap::tools
