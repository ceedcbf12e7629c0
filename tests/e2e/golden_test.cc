// The golden cases of tests/golden/: each folder's run, in a temporary copy, must show the
// normal dialogue and leave its expected output image and documentation byte for byte; and the
// expected image must be the one that the model followed literally gives the folder's input.

#include <gtest/gtest.h>

#include "support/golden_case.h"
#include "support/idrisi_files.h"
#include "support/literal_classifier.h"
#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace leemap::testing {
namespace {

const std::filesystem::path GoldenFolder = LEEMAP_GOLDEN_DIR;

TEST(GoldenCases, EachRunLeavesItsExpectedOutput) {
  std::vector<GoldenCase> cases = goldenCases(GoldenFolder);
  ASSERT_GE(cases.size(), 9u) << "a golden folder is missing";
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.folder.filename().string());
    std::string outputImage = c.outputName + ".img";
    std::string outputDoc = c.outputName + ".doc";
    TempFolder work;
    for (const auto& entry : std::filesystem::directory_iterator(c.folder)) {
      std::string name = entry.path().filename().string();
      if (name != outputImage && name != outputDoc && name != "answers.txt") work.write(name, fileBytes(entry.path()));
    }
    RunResult result = runProgram(work.path(), c.answers);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, normalTranscript());
    ASSERT_TRUE(work.exists(outputImage) && work.exists(outputDoc));
    LiteralRaster raster = goldenRaster(c);
    std::string expected = fileBytes(c.folder / outputImage);
    EXPECT_TRUE(sameClasses(work.read(outputImage), expected, raster.rows, raster.columns)) << "the run's image";
    EXPECT_TRUE(work.read(outputDoc) == fileBytes(c.folder / outputDoc)) << "the run's documentation";
    EXPECT_TRUE(sameClasses(expected, literalImageOf(c), raster.rows, raster.columns))
        << "the expected image against the model followed literally";
  }
}

}  // namespace
}  // namespace leemap::testing
