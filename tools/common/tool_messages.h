#pragma once
// What a tool says on standard error: one line for each note, warning or failure, each behind the
// tool's name, and the progress it shows between them.

#include <ostream>
#include <string>
#include <string_view>

namespace leemap::tools {

class ToolMessages {
 public:
  /// `quiet` silences the notes; warnings and failures are always said.
  ToolMessages(std::string_view tool, std::ostream& err, bool quiet);

  void note(std::string_view text);
  void warning(std::string_view text);
  void failure(std::string_view text);

  /// Progress written as it stands; `lineOpen` when the line goes on after it. A message that
  /// comes while a progress line is open starts on a line of its own.
  void progress(std::string_view text, bool lineOpen);

  bool quiet() const { return quiet_; }

 private:
  void line(std::string_view kind, std::string_view text);

  std::string tool_;
  std::ostream& err_;
  bool quiet_;
  bool lineOpen_ = false;
};

/// A number as the tools' messages write it: up to 10 significant digits.
std::string messageNumber(double value);

}  // namespace leemap::tools
