#include "raster/row_reversal.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace leemap {
namespace {

// The two ends of the row are swapped a vector at a time, each vector reversed on the way, until
// less than two vectors are left in the middle; those are swapped a cell at a time.

#if defined(__SSE2__)
using Vector = __m128i;

Vector load(const void* at) { return _mm_loadu_si128(static_cast<const Vector*>(at)); }
void store(void* at, Vector v) { _mm_storeu_si128(static_cast<Vector*>(at), v); }

/// The eight 16-bit cells of a vector in the opposite order.
Vector reversed(Vector v, int16_t) {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
}

/// The sixteen bytes of a vector in the opposite order: the bytes of each 16-bit cell swapped,
/// then the cells reversed.
Vector reversed(Vector v, uint8_t) {
  return reversed(_mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)), int16_t{});
}
#else
// Elsewhere a word of eight bytes stands for the vector.
using Vector = uint64_t;

Vector load(const void* at) {
  Vector v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
void store(void* at, Vector v) { std::memcpy(at, &v, sizeof v); }

Vector reversed(Vector v, uint8_t) { return __builtin_bswap64(v); }
Vector reversed(Vector v, int16_t) {
  // Reversing the bytes reverses the cells and the bytes within each; swap those back.
  v = __builtin_bswap64(v);
  return ((v >> 8) & 0x00FF00FF00FF00FFu) | ((v & 0x00FF00FF00FF00FFu) << 8);
}
#endif

template <typename Cell>
void reverseInPlace(Cell* cells, int32_t count) {
  constexpr int32_t PerVector = sizeof(Vector) / sizeof(Cell);
  Cell* front = cells;
  Cell* back = cells + count;
  while (back - front >= 2 * PerVector) {
    back -= PerVector;
    Vector first = load(front);
    Vector last = load(back);
    store(front, reversed(last, Cell{}));
    store(back, reversed(first, Cell{}));
    front += PerVector;
  }
  std::reverse(front, back);
}

}  // namespace

void reverseCells(int16_t* cells, int32_t count) { reverseInPlace(cells, count); }
void reverseCells(uint8_t* cells, int32_t count) { reverseInPlace(cells, count); }

}  // namespace leemap
