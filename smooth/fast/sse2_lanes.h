// Small pieces shared by the 128-bit kernels (the x86 baseline, SSE2 only):
// the 32-bit minimum, maximum and blends that SSE2 lacks, and four-pixel
// groups held as two vectors of two doubles.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "common/pixel.h"

namespace kessrond {
namespace fast {
namespace sse2 {

inline __m128i Select(__m128i a, __m128i b, __m128i takeB) {
  return _mm_or_si128(_mm_andnot_si128(takeB, a), _mm_and_si128(takeB, b));
}
inline __m128d Select(__m128d a, __m128d b, __m128d takeB) {
  return _mm_or_pd(_mm_andnot_pd(takeB, a), _mm_and_pd(takeB, b));
}
inline __m128i Min(__m128i a, __m128i b) { return Select(a, b, _mm_cmpgt_epi32(a, b)); }
inline __m128i Max(__m128i a, __m128i b) { return Select(a, b, _mm_cmplt_epi32(a, b)); }
// lo <= v <= hi per lane, for lo <= hi.
inline __m128i Clamp(__m128i v, __m128i lo, __m128i hi) { return Min(Max(v, lo), hi); }

// Four pixels as two vectors of two doubles.
struct Quad {
  __m128d lo, hi;
};

// The truncating conversion of four doubles: -2^31 for NaN and
// out-of-range values, as TruncToInt gives.
inline __m128i Trunc(Quad q) {
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(q.lo), _mm_cvttpd_epi32(q.hi));
}

inline Quad ToDouble(__m128i v) {
  return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)))};
}

// Of each double mask, one 32-bit lane.
inline __m128i MaskLanes(Quad mask) {
  const __m128i lo = _mm_shuffle_epi32(_mm_castpd_si128(mask.lo), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i hi = _mm_shuffle_epi32(_mm_castpd_si128(mask.hi), _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_unpacklo_epi64(lo, hi);
}

// TruncToInt(floor(v)) of four doubles: the truncation, one less where it
// lies above v, except where the truncation already is -2^31 (a floor
// below the 32-bit range, NaN or out of range: -2^31 all the same).
inline __m128i FloorToInt(Quad v) {
  const __m128i t = Trunc(v);
  const Quad back = ToDouble(t);
  const __m128i above = MaskLanes({_mm_cmpgt_pd(back.lo, v.lo), _mm_cmpgt_pd(back.hi, v.hi)});
  const __m128i keep = _mm_cmpeq_epi32(t, _mm_set1_epi32(INT32_MIN));
  return _mm_add_epi32(t, _mm_andnot_si128(keep, above));  // the mask is -1 where one is taken
}

// The field of each word at `shift` (0, 8, 16 or 24), as four doubles.
inline Quad Field(__m128i words, int shift) {
  const __m128i f = shift == 24 ? _mm_srli_epi32(words, 24)
                                : _mm_and_si128(_mm_srli_epi32(words, shift), _mm_set1_epi32(0xFF));
  return ToDouble(f);
}

// The truncating conversion kept to 0..255 (NaN and out-of-range: 0).
inline __m128i TruncatedFields(Quad v) {
  return Clamp(Trunc(v), _mm_setzero_si128(), _mm_set1_epi32(255));
}

inline __m128i PackFields(__m128i alpha, __m128i ch2, __m128i ch1, __m128i ch0) {
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(alpha, 24), _mm_slli_epi32(ch2, 16)),
                      _mm_or_si128(_mm_slli_epi32(ch1, 8), ch0));
}

inline __m128i Load4(const PackedPixel* base, const std::int32_t at[4]) {
  return _mm_setr_epi32(static_cast<int>(base[at[0]]), static_cast<int>(base[at[1]]),
                        static_cast<int>(base[at[2]]), static_cast<int>(base[at[3]]));
}

inline void StorePartial(PackedPixel* out, __m128i v, std::int32_t count) {
  if (count >= 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    return;
  }
  alignas(16) PackedPixel words[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(words), v);
  std::memcpy(out, words, static_cast<std::size_t>(count) * sizeof(PackedPixel));
}

// The columns x .. x+3 less cx, as doubles (whole sums, so exact).
inline Quad Offsets(std::int32_t x, __m128d cx) {
  const __m128d lo = _mm_add_pd(_mm_set1_pd(static_cast<double>(x)), _mm_setr_pd(0.0, 1.0));
  return {_mm_sub_pd(lo, cx), _mm_sub_pd(_mm_add_pd(lo, _mm_set1_pd(2.0)), cx)};
}

}  // namespace sse2
}  // namespace fast
}  // namespace kessrond
