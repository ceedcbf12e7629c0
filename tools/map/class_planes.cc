#include "map/class_planes.h"

#include <array>
#include <bit>
#include <cstring>

#include "raster/raster_grid.h"

namespace leemap::tools {
namespace {

static_assert(WithoutData == 0 && Protected == 1 && Exposed == 2, "the bit tricks below take these codes");

constexpr uint64_t LowBits = 0x0101010101010101u;
static_assert(std::endian::native == std::endian::little, "cell i of eight is byte i from the lowest");

/// The eight classes (0, 1 or 2 each) from cells[0] on, a byte each from the lowest.
uint64_t eightCells(const uint8_t* cells) {
  uint64_t eight = 0;
  std::memcpy(&eight, cells, sizeof eight);
  return eight;
}

/// The bits of eight cells: bit i set where cell i is Protected. Of classes 0 (00), 1 (01) and 2
/// (10), the lowest bit of a byte is set, and the one above it clear, in 1 alone; the product
/// gathers the eight lowest bits of the bytes into its highest byte, bit i from byte i, each
/// partial product landing on a bit of its own, so that nothing carries.
uint8_t protectedBits(uint64_t classes) {
  uint64_t ones = classes & ~(classes >> 1) & LowBits;
  return static_cast<uint8_t>((ones * 0x0102040810204080u) >> 56);
}

/// The bytes 0 or 1 of the eight bits of each byte value, bit i as byte i.
constexpr std::array<uint64_t, 256> SpreadBits = [] {
  std::array<uint64_t, 256> spread{};
  for (std::size_t bits = 0; bits < 256; ++bits) {
    for (int bit = 0; bit < 8; ++bit) spread[bits] |= static_cast<uint64_t>((bits >> bit) & 1) << (8 * bit);
  }
  return spread;
}();

}  // namespace

void packPlane(const uint8_t* classes, int columns, uint8_t* plane) {
  int column = 0;
  for (; column + 8 <= columns; column += 8) plane[column / 8] = protectedBits(eightCells(classes + column));
  if (column == columns) return;
  uint8_t last[8] = {};
  std::memcpy(last, classes + column, static_cast<std::size_t>(columns - column));
  plane[column / 8] = protectedBits(eightCells(last));
}

// Byte by byte, 2 x data - (bit and data) is 2 - bit or 0, and never borrows across bytes.
void unpackPlane(const uint8_t* plane, const uint8_t* withData, int columns, uint8_t* classes) {
  int column = 0;
  for (; column + 8 <= columns; column += 8) {
    uint64_t data = eightCells(withData + column);
    uint64_t has = (data | (data >> 1)) & LowBits;
    uint64_t eight = (has << 1) - (SpreadBits[plane[column / 8]] & has);
    std::memcpy(classes + column, &eight, sizeof eight);
  }
  for (; column < columns; ++column) {
    auto at = static_cast<std::size_t>(column);
    classes[at] = withData[at] == 0 ? WithoutData : bitOf(plane, at) ? Protected : Exposed;
  }
}

}  // namespace leemap::tools
