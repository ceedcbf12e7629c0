#pragma once
// A source named on a tool's command line, checked before GDAL opens it: GDAL opens whatever the
// name leads to, and the files beside it that may belong to it (SRC.aux.xml, SRC.ovr, SRC.prj,
// ...), and a FIFO keeps it waiting for a writer that may never come, a device feeds it without end.

#include <optional>
#include <string>

namespace leemap::tools {

/// Nothing when GDAL may open `path`: a regular file, a folder (some formats are folders), a name
/// that is no file (GDAL says why it cannot open it: a missing file, or a name of GDAL's own such
/// as a subdataset), or one of GDAL's virtual paths (/vsizip/..., /vsicurl/...), taken as they are.
/// The reason, "cannot read P: it is a FIFO, not a regular file", for anything else the name leads
/// to, however linked, or for such a file beside it whose name is the source's up to its last dot
/// and then a dot or an underscore, as GDAL names the files of a raster.
std::optional<std::string> unreadableSource(const std::string& path);

}  // namespace leemap::tools
