// Small pieces shared by the 256-bit kernels. Include this only between
// KESSROND_AVX2_BEGIN and KESSROND_AVX2_END (common/simd_target.h), after
// <immintrin.h>: everything here is then built for AVX2, and has internal
// linkage, so no baseline code can ever bind to it.
#ifndef KESSROND_SMOOTH_FAST_AVX2_LANES_H_
#define KESSROND_SMOOTH_FAST_AVX2_LANES_H_

#include <cstdint>
#include <cstring>

#include "common/pixel.h"

namespace kessrond {
namespace fast {
namespace {

// Four words by index; plain loads beat the gather instruction on the
// processors this runs on.
inline __m128i Gather4(const int* base, __m128i index) {
  alignas(16) std::int32_t at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
  return _mm_setr_epi32(base[at[0]], base[at[1]], base[at[2]], base[at[3]]);
}

// lo <= v <= hi per lane, for lo <= hi.
inline __m128i ClampLanes(__m128i v, __m128i lo, __m128i hi) {
  return _mm_min_epi32(_mm_max_epi32(v, lo), hi);
}

// Writes the first `count` (1..4) words of v.
inline void StorePartial(PackedPixel* out, __m128i v, std::int32_t count) {
  if (count >= 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    return;
  }
  alignas(16) PackedPixel words[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(words), v);
  std::memcpy(out, words, static_cast<std::size_t>(count) * sizeof(PackedPixel));
}

// The field of each word at `shift` (0, 8, 16 or 24), as four doubles.
inline __m256d FieldAsDouble(__m128i words, int shift) {
  if (shift == 24) return _mm256_cvtepi32_pd(_mm_srli_epi32(words, 24));
  // One byte shuffle moves byte shift/8 of each word to its low byte and
  // clears the rest (index -1).
  const char b = static_cast<char>(shift / 8);
  const __m128i pick = _mm_setr_epi8(b, -1, -1, -1, static_cast<char>(b + 4), -1, -1, -1,
                                     static_cast<char>(b + 8), -1, -1, -1, static_cast<char>(b + 12), -1, -1, -1);
  return _mm256_cvtepi32_pd(_mm_shuffle_epi8(words, pick));
}

// The truncating conversion of four doubles kept to 0..255: NaN and
// out-of-range values give -2^31 (as TruncToInt does) and then 0.
inline __m128i TruncatedFields(__m256d v) {
  return ClampLanes(_mm256_cvttpd_epi32(v), _mm_setzero_si128(), _mm_set1_epi32(255));
}

inline __m128i PackFields(__m128i alpha, __m128i ch2, __m128i ch1, __m128i ch0) {
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(alpha, 24), _mm_slli_epi32(ch2, 16)),
                      _mm_or_si128(_mm_slli_epi32(ch1, 8), ch0));
}

// Walks the block [begin, end) of a W-wide image row by row: row(y, x, i,
// count) for each run of pixels of one row, starting at column x and index
// i. x and y step along; nothing is divided per pixel.
template <class Row>
inline void ForEachRowRun(std::int32_t width, std::int32_t begin, std::int32_t end, const Row& row) {
  std::int32_t y = begin / width;
  std::int32_t x = begin - y * width;
  for (std::int32_t i = begin; i < end; ++y, x = 0) {
    const std::int32_t count = end - i < width - x ? end - i : width - x;
    row(y, x, i, count);
    i += count;
  }
}

}  // namespace
}  // namespace fast
}  // namespace kessrond

#endif
