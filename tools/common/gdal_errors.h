#pragma once
// GDAL's messages kept for a tool's own reports instead of being printed: while a GdalErrors
// lives, failures are counted and the last one is kept; warnings are kept for the tool to say,
// each once, from whichever thread GDAL gave them on.

#include <string>
#include <vector>

namespace leemap::tools {

class ToolMessages;

class GdalErrors {
 public:
  GdalErrors();
  ~GdalErrors();
  GdalErrors(const GdalErrors&) = delete;
  GdalErrors& operator=(const GdalErrors&) = delete;

  /// How many failures GDAL has reported on this thread so far.
  static long failures();
  /// ": " and the last failure's message, or "" when there has been none.
  static std::string lastFailure();

  /// Says each warning that GDAL gave since the last call, and never said before, as a note.
  static void sayWarnings(ToolMessages& messages);
  /// Drops the warnings given since the last call, unsaid (those of an attempt that was given up).
  static void dropWarnings();
};

}  // namespace leemap::tools
