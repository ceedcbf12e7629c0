#pragma once
// The progress of a run on standard error: the bar of the GDAL utilities for a person at a
// terminal,
//
//   0...10...20...30...40...50...60...70...80...90...100 - done.
//
// (a dot for every 2.5 per cent), or one whole percentage a line ("42%") for a program that runs
// the tool and reads them.

#include "common/tool_messages.h"

namespace leemap::tools {

class ProgressMeter {
 public:
  enum class Style { Silent, Bar, Lines };

  /// The bar when standard error is a terminal and the run is not quiet, the lines when asked for.
  static Style styleFor(bool quiet, bool lines);

  ProgressMeter(ToolMessages& messages, Style style) : messages_(messages), style_(style) {}

  /// Shows the share of the work done, from 0 to 1; a share below the last one shown is ignored.
  void update(double done);

  /// A GDAL progress function over a part of the run: from `first` to `last` of the whole.
  struct Part {
    ProgressMeter* meter;
    double first;
    double last;
  };
  static int gdalProgress(double done, const char* message, void* part);

 private:
  ToolMessages& messages_;
  Style style_;
  int ticks_ = -1;    // of the bar: 40 to the whole
  int percent_ = -1;  // of the lines
};

}  // namespace leemap::tools
