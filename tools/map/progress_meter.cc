/*
 * Turns a share of work done into progress text, remembering the last step shown so that each call
 * adds just what is new.
 */
#include "map/progress_meter.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace leemap::tools {

ProgressMeter::Style ProgressMeter::styleFor(bool quiet, bool lines) {
  if (lines) return Style::Lines;
  if (!quiet && ::isatty(STDERR_FILENO)) return Style::Bar;
  return Style::Silent;
}

void ProgressMeter::update(double done) {
  done = std::clamp(done, 0.0, 1.0);
  if (style_ == Style::Lines) {
    auto percent = static_cast<int>(done * 100);
    while (percent_ < percent) messages_.progress(std::to_string(++percent_) + "%", false);
    return;
  }
  if (style_ != Style::Bar) return;
  auto ticks = static_cast<int>(done * 40);
  std::string text;
  // As ticks_ starts at -1, the first call prints the 0; a first call at 0.5 gives ticks 0 to 20,
  // "0...10...20...30...40...50".
  while (ticks_ < ticks) {
    ++ticks_;
    text += ticks_ % 4 == 0 ? std::to_string(ticks_ / 4 * 10) : ".";
  }
  if (text.empty()) return;
  bool complete = ticks_ == 40;
  messages_.progress(complete ? text + " - done." : text, !complete);
}

int ProgressMeter::gdalProgress(double done, const char*, void* part) {
  auto* within = static_cast<Part*>(part);
  within->meter->update(within->first + done * (within->last - within->first));
  // GDAL stops its work on 0, so 1 lets it go on.
  return 1;
}

}  // namespace leemap::tools
