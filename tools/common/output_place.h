#pragma once
// Where a tool writes an output: under a temporary name beside the target, moved into place only
// when complete, so that a target is either left as it was or replaced by a whole new file.
//
//   out/.leemap-Q3x9Zk              the reservation: a name of our own in the target's folder
//   out/.leemap-Q3x9Zk.map.tif      the output under it, and any side file the writer adds
//   out/.leemap-Q3x9Zk.map.tif.aux.xml
//   out/.leemap-Q3x9Zk-work.tif     a work file, never moved into place
//
// On commit every file of the form reservation + "." + rest becomes out/rest, the main file last.
// A place that is not committed removes every file that begins with its reservation, and so does
// SIGINT, SIGTERM or SIGHUP before the signal ends the run: whatever files the writer has added.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace leemap::tools {

class OutputPlace {
 public:
  /// Checks the target and reserves a name beside it, or gives nothing and the reason: the target
  /// exists and `replace` is false, it is not a regular file, it is one of the `inputs` (the same
  /// file, under any name), or its folder cannot take a new file. A target that is a symbolic
  /// link stands for the file it names.
  static std::unique_ptr<OutputPlace> reserve(const std::string& target, bool replace,
                                              const std::vector<std::string>& inputs, std::string& problem);
  ~OutputPlace();
  OutputPlace(const OutputPlace&) = delete;
  OutputPlace& operator=(const OutputPlace&) = delete;

  /// The path the output is written under.
  const std::string& temporaryPath() const { return temporary_; }

  /// A path for a work file beside the target, removed when the place is done with.
  std::string workPath(std::string_view name) const;

  /// Moves the output and its side files into place, or gives the reason why not (a side file's
  /// target exists and replacing was not allowed, is not a regular file, or is an input).
  bool commit(std::string& problem);

 private:
  OutputPlace() = default;
  void removeTemporaries();

  std::string folder_;       // the target's folder, "" for the current one, else ending in "/"
  std::string targetName_;   // the target's last part
  std::string reservation_;  // the reserved name's last part
  std::string temporary_;
  bool replace_ = false;
  std::vector<std::string> inputs_;
  bool committed_ = false;
};

/// Has SIGINT, SIGTERM and SIGHUP remove the files of every output place before they end the
/// process as they would have; a signal that the process was started ignoring stays ignored.
void removeTemporariesOnSignals();

}  // namespace leemap::tools
