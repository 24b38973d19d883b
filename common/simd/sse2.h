// The vector layer at the SSE2 level (the x86 baseline): four doubles as
// two 128-bit vectors, four 32-bit integers as one. The kernel bodies
// (smooth/fast/*_body.h, remap/fast/*_body.h) are written once over this
// layer, common/simd/avx2.h and avx512.h; a per-level source file includes
// one layer and then the body, which defines that level's entry points. A
// body steps by kLanes pixels and keeps a comparison of doubles in `auto`:
// here a vector of masks, at the AVX-512 level an opmask register.
//
// Every operation is the IEEE double operation lane by lane, so a body
// does at each level exactly the arithmetic of the reference kernel.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/pixel.h"

// What a body needs to know of the level included: its namespace, the
// suffix of its entry points, and the region its code is built in (none:
// SSE2 is the baseline of every x86 build).
#define KESSROND_SIMD_LEVEL sse2
#define KESSROND_SIMD_SUFFIX Sse2
#define KESSROND_SIMD_BEGIN
#define KESSROND_SIMD_END

namespace kessrond {
namespace simd {
namespace sse2 {

#include "common/simd/int_lanes.inc"

inline Ints Blend(Ints a, Ints b, Ints takeB) {
  return Ints(_mm_or_si128(_mm_andnot_si128(takeB.v, a.v), _mm_and_si128(takeB.v, b.v)));
}
inline Ints Min(Ints a, Ints b) { return Blend(a, b, Greater(a, b)); }
inline Ints Max(Ints a, Ints b) { return Blend(a, b, Greater(b, a)); }

// The low 32 bits of each lane's product (wrapping).
inline Ints MulLo(Ints a, Ints b) {
  const __m128i even = _mm_mul_epu32(a.v, b.v);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
  return Ints(_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                 _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0))));
}

// Four doubles, as two vectors of two.
struct Doubles {
  __m128d lo, hi;
  Doubles() = default;
  Doubles(__m128d low, __m128d high) : lo(low), hi(high) {}
  explicit Doubles(double all) : lo(_mm_set1_pd(all)), hi(lo) {}
};

inline Doubles operator+(Doubles a, Doubles b) {
  return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)};
}
inline Doubles operator-(Doubles a, Doubles b) {
  return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)};
}
inline Doubles operator*(Doubles a, Doubles b) {
  return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)};
}
inline Doubles operator/(Doubles a, Doubles b) {
  return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)};
}
inline Doubles operator^(Doubles a, Doubles b) {
  return {_mm_xor_pd(a.lo, b.lo), _mm_xor_pd(a.hi, b.hi)};
}
inline Doubles AndNot(Doubles mask, Doubles v) {
  return {_mm_andnot_pd(mask.lo, v.lo), _mm_andnot_pd(mask.hi, v.hi)};
}
inline Doubles Sqrt(Doubles a) { return {_mm_sqrt_pd(a.lo), _mm_sqrt_pd(a.hi)}; }

// Masks (all bits set where true); ordered, so false where either is NaN.
inline Doubles Equal(Doubles a, Doubles b) {
  return {_mm_cmpeq_pd(a.lo, b.lo), _mm_cmpeq_pd(a.hi, b.hi)};
}
inline Doubles Greater(Doubles a, Doubles b) {
  return {_mm_cmpgt_pd(a.lo, b.lo), _mm_cmpgt_pd(a.hi, b.hi)};
}
inline Doubles Less(Doubles a, Doubles b) {
  return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)};
}
inline bool Any(Doubles mask) { return (_mm_movemask_pd(mask.lo) | _mm_movemask_pd(mask.hi)) != 0; }
inline Doubles Blend(Doubles a, Doubles b, Doubles takeB) {
  return {_mm_or_pd(_mm_andnot_pd(takeB.lo, a.lo), _mm_and_pd(takeB.lo, b.lo)),
          _mm_or_pd(_mm_andnot_pd(takeB.hi, a.hi), _mm_and_pd(takeB.hi, b.hi))};
}

inline void Store(double to[4], Doubles a) {
  _mm_storeu_pd(to, a.lo);
  _mm_storeu_pd(to + 2, a.hi);
}
inline Doubles LoadDoubles(const double from[4]) {
  return {_mm_loadu_pd(from), _mm_loadu_pd(from + 2)};
}

inline Doubles ToDouble(Ints a) {
  return {_mm_cvtepi32_pd(a.v), _mm_cvtepi32_pd(_mm_shuffle_epi32(a.v, _MM_SHUFFLE(3, 2, 3, 2)))};
}

// The truncating conversion: -2^31 for NaN and out-of-range values, as
// TruncToInt gives.
inline Ints Trunc(Doubles a) {
  return Ints(_mm_unpacklo_epi64(_mm_cvttpd_epi32(a.lo), _mm_cvttpd_epi32(a.hi)));
}

// Of each 32-bit mask lane, a double mask, and back.
inline Doubles WideMask(Ints m) {
  return {_mm_castsi128_pd(_mm_unpacklo_epi32(m.v, m.v)),
          _mm_castsi128_pd(_mm_unpackhi_epi32(m.v, m.v))};
}
inline Ints NarrowMask(Doubles m) {
  const __m128i lo = _mm_shuffle_epi32(_mm_castpd_si128(m.lo), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i hi = _mm_shuffle_epi32(_mm_castpd_si128(m.hi), _MM_SHUFFLE(3, 1, 2, 0));
  return Ints(_mm_unpacklo_epi64(lo, hi));
}

// TruncToInt(floor(v)): the truncation, one less where it lies above v,
// except where the truncation already is -2^31 (a floor below the 32-bit
// range, NaN or out of range: -2^31 all the same, and one less would wrap).
inline Ints FloorToInt(Doubles v) {
  const Ints t = Trunc(v);
  const Ints above = NarrowMask(Greater(ToDouble(t), v));  // -1 where one is taken
  const Ints keep = Equal(t, Ints(INT32_MIN));
  return t + AndNot(keep, above);
}

// The field of each word at `shift` (0, 8, 16 or 24), as four doubles.
inline Doubles Field(Ints words, int shift) {
  const Ints f = shift == 24 ? ShiftRight(words, 24) : ShiftRight(words, shift) & Ints(0xFF);
  return ToDouble(f);
}

// The widest vector of 32-bit lanes of the level, for the integer kernels
// that run as many pixels as fit (here the same four lanes as Ints), and
// single floats of the same lanes.
using Words = Ints;
constexpr int kWordLanes = 4;
inline Words MakeWords(const Ints parts[kWordLanes / kLanes]) { return parts[0]; }
inline Words LoadWords(const PackedPixel* from) {
  return Words(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}
// The low 16 bits of the product of each 16-bit half.
inline Words MulLo16(Words a, Words b) { return Words(_mm_mullo_epi16(a.v, b.v)); }

struct Floats {
  __m128 v;
};
inline Floats ToFloat(Words a) { return {_mm_cvtepi32_ps(a.v)}; }
inline Floats operator/(Floats a, Floats b) { return {_mm_div_ps(a.v, b.v)}; }
inline Words Trunc(Floats a) { return Words(_mm_cvttps_epi32(a.v)); }

#include "common/simd/derived_lanes.inc"

}  // namespace sse2
}  // namespace simd
}  // namespace kessrond

// The kernel bodies, in kessrond::fast, see the layer's names unqualified.
namespace kessrond {
namespace fast {
using namespace simd::sse2;
}  // namespace fast
}  // namespace kessrond
