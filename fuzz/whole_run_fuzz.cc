// Fuzz target: a whole run in process, on any documentation file, a small image and any answers
// after the first two. The run's console is attached to files; an end of the run arrives as an
// exception. Crashes, hangs and sanitizer reports are the faults.

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "driver/console.h"
#include "driver/run.h"
#include "fuzz/whole_run_ends.h"

namespace {

using namespace leemap;

std::string environmentLine(std::string label, const std::string& value) {
  label.resize(40, ' ');
  return label + value + "\r\n";
}

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "leemap-fuzz-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::path made(pattern);
    std::string env = "environment\r\n----\r\n" + environmentLine("Drive", "no") +
                      environmentLine("Data folder", "none") + environmentLine("Image", ".img") +
                      environmentLine("Documentation", ".doc");
    std::ofstream(made / "idrisi.env", std::ios::binary) << env;
    // The run composes its paths in the current folder.
    if (chdir(made.c_str()) != 0) std::abort();
    return made;
  }();
  return path;
}

void writeFile(const char* name, const std::string& bytes) {
  std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const char* name) {
  std::ifstream in(folder() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  folder();
  std::string doc = input.ConsumeRandomLengthString(4096);
  std::string image = input.ConsumeRandomLengthString(8192);
  writeFile("in.doc", doc);
  writeFile("in.img", image);
  // The answers after the environment folder and the input name; the output name may name no
  // folder of its own, so that the run writes only beside its input.
  std::string answers = input.ConsumeRemainingBytesAsString();
  std::string::size_type nameEnd = answers.find('\n');
  for (std::string::size_type i = 0; i < answers.size() && i < nameEnd; ++i) {
    if (answers[i] == '/' || answers[i] == '\\' || answers[i] == ':' || answers[i] == '\0') answers[i] = '_';
  }
  writeFile("answers", ".\nin\n" + answers);

  int answersFd = open("answers", O_RDONLY);
  int nullFd = open("/dev/null", O_WRONLY);
  attachConsole(answersFd, nullFd);
  auto run = std::make_unique<RunState>();
  try {
    runLeemap(*run);
  } catch (const leemap::fuzzing::RunEndedInProcess&) {
  }
  run.reset();
  close(answersFd);
  close(nullFd);
  // Nothing may change the input files, whatever the end of the run.
  if (readFile("in.doc") != doc || readFile("in.img") != image) std::abort();
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    std::string name = entry.path().filename().string();
    if (name != "in.doc" && name != "in.img" && name != "idrisi.env" && name != "answers") {
      std::filesystem::remove(entry.path());
    }
  }
  return 0;
}
