#pragma once
// A row of classes as a plane of bits and back: bit c % 8 of byte c / 8 set where cell c is
// Protected (1). Eight cells a step, in the arithmetic of 64-bit words.

#include <cstddef>
#include <cstdint>

namespace leemap::tools {

/// The plane of `columns` classes (0, 1 or 2).
void packPlane(const uint8_t* classes, int columns, uint8_t* plane);

/// The classes of a plane, with the cells without data of a row of another wind's classes of the
/// same row (0 in every wind): 0 where that row has 0, else 1 where the bit is set, 2 where not.
void unpackPlane(const uint8_t* plane, const uint8_t* withData, int columns, uint8_t* classes);

inline bool bitOf(const uint8_t* plane, std::size_t column) { return ((plane[column >> 3] >> (column & 7)) & 1) != 0; }

}  // namespace leemap::tools
