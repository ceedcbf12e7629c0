// Rows of classes as planes of bits and back, eight cells a word: every mix of classes in a word,
// every plane byte against every mix of cells with data, and rows whose last word is short.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "map/class_planes.h"

namespace leemap::tools::testing {
namespace {

/// Cell i of the mix (0 to 3^8 - 1) of eight classes: its i-th digit in base 3.
std::vector<uint8_t> classesOfMix(int mix) {
  std::vector<uint8_t> classes(8);
  for (int i = 0; i < 8; ++i, mix /= 3) classes[static_cast<std::size_t>(i)] = static_cast<uint8_t>(mix % 3);
  return classes;
}

TEST(ClassPlanes, EveryMixOfEightClassesPacksToItsProtectedCells) {
  for (int mix = 0; mix < 6561; ++mix) {
    std::vector<uint8_t> classes = classesOfMix(mix);
    uint8_t plane = 0xA5;
    packPlane(classes.data(), 8, &plane);
    for (std::size_t i = 0; i < 8; ++i) ASSERT_EQ(bitOf(&plane, i), classes[i] == 1) << "mix " << mix << ", cell " << i;
  }
}

TEST(ClassPlanes, EveryPlaneByteUnpacksOverEveryMixOfCellsWithData) {
  for (int mix = 0; mix < 6561; ++mix) {
    std::vector<uint8_t> withData = classesOfMix(mix);
    for (int bits = 0; bits < 256; ++bits) {
      auto plane = static_cast<uint8_t>(bits);
      std::vector<uint8_t> classes(8, 7);
      unpackPlane(&plane, withData.data(), 8, classes.data());
      for (std::size_t i = 0; i < 8; ++i) {
        uint8_t expected = withData[i] == 0 ? 0 : (bits >> i) & 1 ? 1 : 2;
        ASSERT_EQ(classes[i], expected) << "mix " << mix << ", plane " << bits << ", cell " << i;
      }
    }
  }
}

TEST(ClassPlanes, RowsOfAnyWidthGoThereAndBack) {
  for (int columns = 1; columns <= 41; ++columns) {
    std::vector<uint8_t> classes(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) classes[static_cast<std::size_t>(c)] = static_cast<uint8_t>((c * 7 + columns) % 3);
    std::vector<uint8_t> plane(static_cast<std::size_t>(columns + 7) / 8, 0xFF), back(classes.size(), 9);
    packPlane(classes.data(), columns, plane.data());
    // The bits beyond the last cell are clear, as a plane read back from the work file has them.
    if (columns % 8 != 0) {
      EXPECT_EQ(plane.back() >> (columns % 8), 0) << columns << " columns";
    }
    unpackPlane(plane.data(), classes.data(), columns, back.data());
    EXPECT_EQ(back, classes) << columns << " columns";
  }
}

}  // namespace
}  // namespace leemap::tools::testing
