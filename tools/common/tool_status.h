#pragma once
// The exit statuses of the tools that write from a raster: leemap-import, leemap-map and
// leemap-export.

namespace leemap::tools {

enum ToolStatus : int {
  Written = 0,
  UsageError = 1,
  SourceUnreadable = 2,  // the source cannot be opened or read
  SourceRefused = 3,     // a source the tool cannot take
  TargetNotWritten = 4,  // the target cannot be written, or may not be
};

}  // namespace leemap::tools
