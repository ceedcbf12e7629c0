/*
 * Writes a tool's messages and progress to one stream. Notes, warnings and failures all pass
 * through line(), which relies on the open-line flag that progress() leaves behind.
 */
#include "common/tool_messages.h"

#include <cstdio>

namespace leemap::tools {

ToolMessages::ToolMessages(std::string_view tool, std::ostream& err, bool quiet)
    : tool_(tool), err_(err), quiet_(quiet) {}

void ToolMessages::note(std::string_view text) {
  if (!quiet_) line("note: ", text);
}

void ToolMessages::warning(std::string_view text) { line("warning: ", text); }

void ToolMessages::failure(std::string_view text) { line("", text); }

void ToolMessages::progress(std::string_view text, bool lineOpen) {
  err_ << text;
  if (!lineOpen) err_ << "\n";
  err_.flush();
  lineOpen_ = lineOpen;
}

void ToolMessages::line(std::string_view kind, std::string_view text) {
  // After progress text left open, such as "40%", the newline keeps the message from being joined
  // to it.
  if (lineOpen_) err_ << "\n";
  lineOpen_ = false;
  err_ << tool_ << ": " << kind << text << "\n";
  err_.flush();
}

std::string messageNumber(double value) {
  char text[64];
  // For example, 1234567.891234 becomes "1234567.891".
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace leemap::tools
