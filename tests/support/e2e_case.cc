#include "support/e2e_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

namespace leemap::testing {
namespace {

std::string withPlaceOpen(const std::string& err) {
  static const std::regex place(" at [0-9A-F]{4}:[0-9A-F]{4}\\.");
  return std::regex_replace(err, place, " at ....:.....");
}

/// Where two byte strings first differ, for a message that says where the output went wrong.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  char text[96];
  std::snprintf(text, sizeof text, "first difference at byte %zu of %zu (expected %zu bytes)", at, actual.size(),
                expected.size());
  return text;
}

}  // namespace

std::string reportOf(int code) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03d at ....:.....\n", code);
  return text;
}

RunResult expectRunIn(const TempFolder& folder, const E2eCase& c) {
  RunResult result = runProgram(folder.path(), c.answers, c.limits);
  EXPECT_EQ(result.signal, 0) << c.name;
  EXPECT_EQ(result.exitStatus, c.status) << c.name << "\nstderr: " << result.err;
  EXPECT_EQ(visible(result.out), visible(c.out)) << c.name;
  EXPECT_EQ(withPlaceOpen(result.err), c.err) << c.name;
  for (const FileBytes& file : c.written) {
    if (!folder.exists(file.name)) {
      ADD_FAILURE() << c.name << ": " << file.name << " was not written";
      continue;
    }
    std::string bytes = folder.read(file.name);
    EXPECT_TRUE(bytes == file.bytes) << c.name << ": " << file.name << ", " << firstDifference(bytes, file.bytes)
                                     << "\n"
                                     << visible(bytes.substr(0, 2000));
  }
  for (const std::string& name : c.absent) EXPECT_FALSE(folder.exists(name)) << c.name << ": " << name << " exists";
  // Nothing the run was given may change, whatever its end.
  for (const FileBytes& file : c.files) {
    bool rewritten = std::any_of(c.written.begin(), c.written.end(), [&](const FileBytes& w) { return w.name == file.name; });
    if (rewritten) continue;
    EXPECT_TRUE(folder.exists(file.name) && folder.read(file.name) == file.bytes)
        << c.name << ": input file " << file.name << " changed";
  }
  return result;
}

void expectRun(const E2eCase& c) {
  TempFolder folder;
  for (const FileBytes& file : c.files) folder.write(file.name, file.bytes);
  expectRunIn(folder, c);
}

}  // namespace leemap::testing
