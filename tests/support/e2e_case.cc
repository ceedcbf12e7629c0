#include "support/e2e_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace leemap::testing {
namespace {

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

/// The report with its place "at SSSS:OOOO." written as "at ....:.....".
std::string withPlaceOpen(std::string err) {
  static constexpr std::string_view Open = " at ....:.....";
  for (size_t at = err.find(" at "); at != std::string::npos; at = err.find(" at ", at + 1)) {
    if (at + Open.size() > err.size()) break;
    bool place = err[at + 8] == ':' && err[at + 13] == '.';
    for (size_t i : {4, 5, 6, 7, 9, 10, 11, 12}) place = place && isUpperHex(err[at + i]);
    if (place) err.replace(at, Open.size(), Open);
  }
  return err;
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
