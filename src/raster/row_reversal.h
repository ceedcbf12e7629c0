#pragma once
// Rows turned end for end in place: a row read in file order becomes a row in processing order
// where the columns go right to left, and back.

#include <cstdint>

namespace leemap {

/// Reverses the order of `count` cells in place.
void reverseCells(int16_t* cells, int32_t count);
void reverseCells(uint8_t* cells, int32_t count);

}  // namespace leemap
