#include "raster/row_reversal.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#ifdef LEEMAP_QUICK_PASS_AVX2
#include <immintrin.h>
#endif

namespace leemap {
namespace {

// The two ends of the row are swapped a word or a vector at a time, each reversed on the way,
// until less than two are left in the middle; those cells are swapped one at a time.

/// A word of eight bytes, which reverses its bytes in one instruction: the fastest way for bytes
/// without vectors of 32 bytes.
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
[[gnu::always_inline]] inline void reverseInPlace(Cell* cells, int32_t count) {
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

#ifdef LEEMAP_QUICK_PASS_AVX2
// With AVX2, a vector of 32 bytes reversed in two shuffles: the bytes or cells within each half,
// then the halves.
struct WideVector {
  __m256i v;
};

[[gnu::target("avx2")]] WideVector load(const void* at, WideVector) {
  return {_mm256_loadu_si256(static_cast<const __m256i*>(at))};
}
[[gnu::target("avx2")]] void store(void* at, WideVector w) { _mm256_storeu_si256(static_cast<__m256i*>(at), w.v); }

[[gnu::target("avx2")]] WideVector reversedHalves(WideVector w, __m256i withinHalf) {
  return {_mm256_permute4x64_epi64(_mm256_shuffle_epi8(w.v, withinHalf), _MM_SHUFFLE(1, 0, 3, 2))};
}
[[gnu::target("avx2")]] WideVector reversed(WideVector w, uint8_t) {
  return reversedHalves(w, _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
                                            15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}
[[gnu::target("avx2")]] WideVector reversed(WideVector w, int16_t) {
  return reversedHalves(w, _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,  //
                                            14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
}

template <typename Cell>
[[gnu::target("avx2")]] void reverseWithAvx2(Cell* cells, int32_t count) {
  reverseInPlace<WideVector>(cells, count);
}

bool hasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

template <typename Vector, typename Cell>
void reverseRow(Cell* cells, int32_t count) {
#ifdef LEEMAP_QUICK_PASS_AVX2
  if (hasAvx2()) {
    reverseWithAvx2(cells, count);
    return;
  }
#endif
  reverseInPlace<Vector>(cells, count);
}

}  // namespace

void reverseCells(int16_t* cells, int32_t count) { reverseRow<CellVector>(cells, count); }
void reverseCells(uint8_t* cells, int32_t count) { reverseRow<Word>(cells, count); }

}  // namespace leemap
