#pragma once
// The golden cases: folders of tests/golden/, each with an input raster (image and
// documentation), idrisi.env, the answers of a run (answers.txt) and the output raster that the
// run must leave, byte for byte.

#include <filesystem>
#include <string>
#include <vector>

#include "support/literal_classifier.h"

namespace leemap::testing {

struct GoldenCase {
  std::filesystem::path folder;
  std::string answers;     // the whole of answers.txt
  std::string inputName;   // the second answer
  std::string outputName;  // the third answer
  std::string wind;        // the fourth answer
  std::string angle;       // the fifth answer
};

/// The case of a folder, from its answers.
GoldenCase goldenCase(const std::filesystem::path& folder);

/// The golden folders under `root`, by name.
std::vector<GoldenCase> goldenCases(const std::filesystem::path& root);

/// The input raster of a case, read from its image and documentation: the size from lines 4 and
/// 5, the reference system from line 6, the extent from lines 9 to 12, the value units from
/// line 17, each value standing behind its label of 14 characters.
LiteralRaster goldenRaster(const GoldenCase& c);

/// The classes that the model followed literally gives the case.
std::string literalImageOf(const GoldenCase& c);

/// The bytes of a file.
std::string fileBytes(const std::filesystem::path& path);

}  // namespace leemap::testing
