// The vector layer at the AVX2 level: four doubles as one 256-bit vector,
// four 32-bit integers as one 128-bit vector, with the same operations as
// common/simd/sse2.h (which says how the kernel bodies use them).
//
// Everything here and in a body included after it is built for AVX2 only,
// whatever the flags of the rest of the build, and must run only where the
// processor reports AVX2 (common/kernel_level.h). The layer has internal
// linkage, so no baseline code can ever bind to it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/pixel.h"
#include "common/simd_target.h"

#define KESSROND_SIMD_LEVEL avx2
#define KESSROND_SIMD_SUFFIX Avx2
#define KESSROND_SIMD_BEGIN KESSROND_AVX2_BEGIN
#define KESSROND_SIMD_END KESSROND_AVX2_END

KESSROND_AVX2_BEGIN

namespace kessrond {
namespace simd {
namespace avx2 {
namespace {

#include "common/simd/int_lanes.inc"

inline Ints Blend(Ints a, Ints b, Ints takeB) { return Ints(_mm_blendv_epi8(a.v, b.v, takeB.v)); }
inline Ints Min(Ints a, Ints b) { return Ints(_mm_min_epi32(a.v, b.v)); }
inline Ints Max(Ints a, Ints b) { return Ints(_mm_max_epi32(a.v, b.v)); }
// The low 32 bits of each lane's product (wrapping).
inline Ints MulLo(Ints a, Ints b) { return Ints(_mm_mullo_epi32(a.v, b.v)); }

struct Doubles {
  __m256d v;
  Doubles() = default;
  explicit Doubles(__m256d lanes) : v(lanes) {}
  explicit Doubles(double all) : v(_mm256_set1_pd(all)) {}
};

inline Doubles operator+(Doubles a, Doubles b) { return Doubles(_mm256_add_pd(a.v, b.v)); }
inline Doubles operator-(Doubles a, Doubles b) { return Doubles(_mm256_sub_pd(a.v, b.v)); }
inline Doubles operator*(Doubles a, Doubles b) { return Doubles(_mm256_mul_pd(a.v, b.v)); }
inline Doubles operator/(Doubles a, Doubles b) { return Doubles(_mm256_div_pd(a.v, b.v)); }
inline Doubles operator^(Doubles a, Doubles b) { return Doubles(_mm256_xor_pd(a.v, b.v)); }
inline Doubles AndNot(Doubles mask, Doubles v) { return Doubles(_mm256_andnot_pd(mask.v, v.v)); }
inline Doubles Sqrt(Doubles a) { return Doubles(_mm256_sqrt_pd(a.v)); }

inline Doubles Equal(Doubles a, Doubles b) { return Doubles(_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)); }
inline Doubles Greater(Doubles a, Doubles b) {
  return Doubles(_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ));
}
inline Doubles Less(Doubles a, Doubles b) { return Doubles(_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)); }
inline bool Any(Doubles mask) { return _mm256_movemask_pd(mask.v) != 0; }
inline Doubles Blend(Doubles a, Doubles b, Doubles takeB) {
  return Doubles(_mm256_blendv_pd(a.v, b.v, takeB.v));
}

inline void Store(double to[4], Doubles a) { _mm256_storeu_pd(to, a.v); }
inline Doubles LoadDoubles(const double from[4]) { return Doubles(_mm256_loadu_pd(from)); }

inline Doubles ToDouble(Ints a) { return Doubles(_mm256_cvtepi32_pd(a.v)); }

// The truncating conversion: -2^31 for NaN and out-of-range values, as
// TruncToInt gives.
inline Ints Trunc(Doubles a) { return Ints(_mm256_cvttpd_epi32(a.v)); }

inline Doubles WideMask(Ints m) { return Doubles(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(m.v))); }

// TruncToInt(floor(v)): the floor is exact, and a floor outside the 32-bit
// range converts to -2^31.
inline Ints FloorToInt(Doubles v) {
  return Trunc(Doubles(_mm256_round_pd(v.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)));
}

// The field of each word at `shift` (0, 8, 16 or 24), as four doubles.
inline Doubles Field(Ints words, int shift) {
  if (shift == 24) return ToDouble(ShiftRight(words, 24));
  // One byte shuffle moves byte shift/8 of each word to its low byte and
  // clears the rest (index -1).
  const char b = static_cast<char>(shift / 8);
  const __m128i pick =
      _mm_setr_epi8(b, -1, -1, -1, static_cast<char>(b + 4), -1, -1, -1, static_cast<char>(b + 8),
                    -1, -1, -1, static_cast<char>(b + 12), -1, -1, -1);
  return ToDouble(Ints(_mm_shuffle_epi8(words.v, pick)));
}

// The widest vector of 32-bit lanes of the level, for the integer kernels
// that run as many pixels as fit (here eight), and single floats of the
// same lanes.
struct Words {
  __m256i v;
  Words() = default;
  explicit Words(__m256i lanes) : v(lanes) {}
  explicit Words(std::int32_t all) : v(_mm256_set1_epi32(all)) {}
};
constexpr int kWordLanes = 8;
inline Words MakeWords(const Ints parts[kWordLanes / kLanes]) {
  return Words(_mm256_set_m128i(parts[1].v, parts[0].v));
}
inline Words LoadWords(const PackedPixel* from) {
  return Words(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}
inline Words operator+(Words a, Words b) { return Words(_mm256_add_epi32(a.v, b.v)); }
inline Words operator&(Words a, Words b) { return Words(_mm256_and_si256(a.v, b.v)); }
inline Words operator|(Words a, Words b) { return Words(_mm256_or_si256(a.v, b.v)); }
inline Words ShiftLeft(Words a, int bits) { return Words(_mm256_slli_epi32(a.v, bits)); }
inline Words ShiftRight(Words a, int bits) { return Words(_mm256_srli_epi32(a.v, bits)); }
inline Words Equal(Words a, Words b) { return Words(_mm256_cmpeq_epi32(a.v, b.v)); }
// The low 16 bits of the product of each 16-bit half.
inline Words MulLo16(Words a, Words b) { return Words(_mm256_mullo_epi16(a.v, b.v)); }

// Writes the first `count` words of v (all eight for a count of 8 or more).
inline void StorePartial(PackedPixel* out, Words v, std::int32_t count) {
  if (count >= 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v.v);
    return;
  }
  alignas(32) PackedPixel words[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), v.v);
  std::memcpy(out, words, static_cast<std::size_t>(count) * sizeof(PackedPixel));
}

struct Floats {
  __m256 v;
};
inline Floats ToFloat(Words a) { return {_mm256_cvtepi32_ps(a.v)}; }
inline Floats operator/(Floats a, Floats b) { return {_mm256_div_ps(a.v, b.v)}; }
inline Words Trunc(Floats a) { return Words(_mm256_cvttps_epi32(a.v)); }

#include "common/simd/derived_lanes.inc"

}  // namespace
}  // namespace avx2
}  // namespace simd
}  // namespace kessrond

KESSROND_AVX2_END

// The kernel bodies, in kessrond::fast, see the layer's names unqualified.
namespace kessrond {
namespace fast {
using namespace simd::avx2;
}  // namespace fast
}  // namespace kessrond
