#include "raster/row_reversal.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace leemap {
namespace {

// The two ends of the row are swapped a word or a vector at a time, each reversed on the way,
// until less than two are left in the middle; those cells are swapped one at a time.

/// A word of eight bytes, which reverses its bytes in one instruction: the fastest way for bytes.
using Word = uint64_t;

Word load(const void* at, Word) {
  Word w;
  std::memcpy(&w, at, sizeof w);
  return w;
}
void store(void* at, Word w) { std::memcpy(at, &w, sizeof w); }

Word reversed(Word w, uint8_t) { return __builtin_bswap64(w); }
[[maybe_unused]] Word reversed(Word w, int16_t) {
  // Reversing the bytes reverses the cells and the bytes within each; swap those back.
  w = __builtin_bswap64(w);
  return ((w >> 8) & 0x00FF00FF00FF00FFu) | ((w & 0x00FF00FF00FF00FFu) << 8);
}

#if defined(__SSE2__)
// For 16-bit cells a vector of eight, reversed in three shuffles.
using CellVector = __m128i;

CellVector load(const void* at, CellVector) { return _mm_loadu_si128(static_cast<const CellVector*>(at)); }
void store(void* at, CellVector v) { _mm_storeu_si128(static_cast<CellVector*>(at), v); }

CellVector reversed(CellVector v, int16_t) {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
}
#else
using CellVector = Word;
#endif

template <typename Vector, typename Cell>
void reverseInPlace(Cell* cells, int32_t count) {
  constexpr int32_t PerVector = sizeof(Vector) / sizeof(Cell);
  Cell* front = cells;
  Cell* back = cells + count;
  while (back - front >= 2 * PerVector) {
    back -= PerVector;
    Vector first = load(front, Vector{});
    Vector last = load(back, Vector{});
    store(front, reversed(last, Cell{}));
    store(back, reversed(first, Cell{}));
    front += PerVector;
  }
  std::reverse(front, back);
}

}  // namespace

void reverseCells(int16_t* cells, int32_t count) { reverseInPlace<CellVector>(cells, count); }
void reverseCells(uint8_t* cells, int32_t count) { reverseInPlace<Word>(cells, count); }

}  // namespace leemap
