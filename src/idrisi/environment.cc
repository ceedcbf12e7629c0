#include "idrisi/environment.h"

#include "files/text_file.h"

namespace leemap {
namespace {

/// The environment file read line by line; the first failure stays with its operation, and every
/// read after it gives nothing.
class EnvLines {
 public:
  explicit EnvLines(TextReader& file) : file_(file) {}

  /// The value of a labelled line, at most `width` characters from column 41; then the next line.
  std::string value(int width) {
    readBoundedText(file_, EnvLabelWidth);
    test(Operation::ReadFile);
    std::string value = readBoundedText(file_, width);
    test(Operation::ReadFile);
    skipToNextLine(file_);
    test(Operation::ReadFile);
    return value;
  }

  void skip(int count) {
    for (int i = 0; i < count; ++i) {
      skipToNextLine(file_);
      test(Operation::ReadFile);
    }
  }

  std::optional<Failure> failure;

 private:
  void test(Operation operation) {
    if (file_.pendingCode != 0 && !failure) failure = Failure{file_.pendingCode, operation};
  }
  TextReader& file_;
};

}  // namespace

std::optional<Failure> readEnvironmentLines(TextReader& file, GisEnvironment& environment) {
  environment = {};
  EnvLines lines(file);
  lines.skip(2);
  environment.drive = lines.value(DriveLength);
  environment.folder = lines.value(DataFolderLength);
  environment.imageExt = lines.value(ExtensionLength);
  environment.docExt = lines.value(ExtensionLength);
  // Lines 7 to 11 and 15 to 17 name the GIS's other files; read in their widths, not used.
  for (int line = 7; line <= 10; ++line) lines.value(ExtensionLength);
  lines.value(3);
  lines.skip(3);
  for (int line = 15; line <= 17; ++line) lines.value(ExtensionLength);
  if (lines.failure) return lines.failure;

  if (environment.folder == "none") environment.folder.clear();
  if (environment.drive.size() != DriveLength || environment.drive[1] != ':') environment.drive.clear();
  return std::nullopt;
}

std::optional<Failure> readEnvironment(std::string_view envFolder, GisEnvironment& environment) {
  environment.drive.clear();
  environment.folder.clear();
  TextReader file;
  openTextForReading(file, std::string(envFolder) + std::string(EnvFileName));
  if (file.pendingCode != 0) return Failure{file.pendingCode, Operation::OpenFile};
  if (auto failure = readEnvironmentLines(file, environment)) return failure;
  closeText(file);
  if (file.pendingCode != 0) return Failure{file.pendingCode, Operation::CloseFile};
  return std::nullopt;
}

}  // namespace leemap
