#pragma once
// GDAL's messages kept for a tool's own reports instead of being printed: while a GdalErrors
// lives, failures are counted and the last one is kept; warnings are dropped.

#include <string>

namespace leemap::tools {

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
};

}  // namespace leemap::tools
