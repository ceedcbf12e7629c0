#include "idrisi/environment.h"

#include "numeric/error_codes.h"
#include "files/text_file.h"

namespace leemap {
namespace {

void testRead(const TextReader& file, Operation operation) {
  if (file.pendingCode != 0) failRun(file.pendingCode, operation);
}

/// The value of a labelled line, at most `width` characters from column 41; then the next line.
std::string readEnvValue(TextReader& file, int width) {
  readBoundedText(file, EnvLabelWidth);
  testRead(file, Operation::ReadFile);
  std::string value = readBoundedText(file, width);
  testRead(file, Operation::ReadFile);
  skipToNextLine(file);
  testRead(file, Operation::ReadFile);
  return value;
}

void skipLines(TextReader& file, int count) {
  for (int i = 0; i < count; ++i) {
    skipToNextLine(file);
    testRead(file, Operation::ReadFile);
  }
}

}  // namespace

void readEnvironment(std::string_view envFolder, GisEnvironment& environment) {
  environment.drive.clear();
  environment.folder.clear();
  TextReader file;
  openTextForReading(file, std::string(envFolder) + std::string(EnvFileName));
  testRead(file, Operation::OpenFile);
  skipLines(file, 2);
  environment.drive = readEnvValue(file, 2);
  environment.folder = readEnvValue(file, 40);
  environment.imageExt = readEnvValue(file, 4);
  environment.docExt = readEnvValue(file, 4);
  // Lines 7 to 11 and 15 to 17 name the GIS's other files; read in their widths, not used.
  for (int line = 7; line <= 10; ++line) readEnvValue(file, 4);
  readEnvValue(file, 3);
  skipLines(file, 3);
  for (int line = 15; line <= 17; ++line) readEnvValue(file, 4);
  closeText(file);
  testRead(file, Operation::CloseFile);

  if (environment.folder == "none") environment.folder.clear();
  if (environment.drive.size() != 2 || environment.drive[1] != ':') environment.drive.clear();
}

}  // namespace leemap
