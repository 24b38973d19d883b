// The vector layer at the AVX-512 level: eight doubles as one 512-bit
// vector, eight 32-bit integers as one 256-bit vector, and sixteen 32-bit
// lanes as one 512-bit vector for the integer combine, with the same
// operations as common/simd/sse2.h (which says how the kernel bodies use
// them). The comparisons of doubles give opmask registers (DoubleMask), and
// the partial stores at a row's end are masked stores, which touch nothing
// past the lanes they write.
//
// Everything here and in a body included after it is built for AVX-512
// (F, DQ, BW and VL) only, whatever the flags of the rest of the build, and
// must run only where the processor and the operating system support it
// (common/kernel_level.h). The layer has internal linkage, so no baseline
// code can ever bind to it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/pixel.h"
#include "common/simd_target.h"

#define KESSROND_SIMD_LEVEL avx512
#define KESSROND_SIMD_SUFFIX Avx512
#define KESSROND_SIMD_BEGIN KESSROND_AVX512_BEGIN
#define KESSROND_SIMD_END KESSROND_AVX512_END

KESSROND_AVX512_BEGIN

namespace kessrond {
namespace simd {
namespace avx512 {
namespace {

// Pixels per vector of doubles (and per Ints).
constexpr int kLanes = 8;

// Eight signed 32-bit lanes; + and - wrap.
struct Ints {
  __m256i v;
  Ints() = default;
  explicit Ints(__m256i lanes) : v(lanes) {}
  explicit Ints(std::int32_t all) : v(_mm256_set1_epi32(all)) {}
};

inline Ints operator+(Ints a, Ints b) { return Ints(_mm256_add_epi32(a.v, b.v)); }
inline Ints operator-(Ints a, Ints b) { return Ints(_mm256_sub_epi32(a.v, b.v)); }
inline Ints operator&(Ints a, Ints b) { return Ints(_mm256_and_si256(a.v, b.v)); }
inline Ints operator|(Ints a, Ints b) { return Ints(_mm256_or_si256(a.v, b.v)); }
inline Ints AndNot(Ints mask, Ints v) { return Ints(_mm256_andnot_si256(mask.v, v.v)); }
inline Ints ShiftLeft(Ints a, int bits) { return Ints(_mm256_slli_epi32(a.v, bits)); }
inline Ints ShiftRight(Ints a, int bits) { return Ints(_mm256_srli_epi32(a.v, bits)); }  // logical
// Masks: -1 where true, 0 where false.
inline Ints Equal(Ints a, Ints b) { return Ints(_mm256_cmpeq_epi32(a.v, b.v)); }
inline Ints Greater(Ints a, Ints b) { return Ints(_mm256_cmpgt_epi32(a.v, b.v)); }
inline bool All(Ints mask) { return _mm256_movemask_ps(_mm256_castsi256_ps(mask.v)) == 0xFF; }
inline Ints Blend(Ints a, Ints b, Ints takeB) {
  return Ints(_mm256_blendv_epi8(a.v, b.v, takeB.v));
}
inline Ints Min(Ints a, Ints b) { return Ints(_mm256_min_epi32(a.v, b.v)); }
inline Ints Max(Ints a, Ints b) { return Ints(_mm256_max_epi32(a.v, b.v)); }
// The low 32 bits of each lane's product (wrapping).
inline Ints MulLo(Ints a, Ints b) { return Ints(_mm256_mullo_epi32(a.v, b.v)); }

// 0, 1, ..., 7.
inline Ints Lanes() { return Ints(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)); }

inline void Store(std::int32_t to[kLanes], Ints a) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), a.v);
}
inline Ints LoadInts(const std::int32_t from[kLanes]) {
  return Ints(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

// The first `count` lanes (all for a count of kLanes or more).
inline __mmask8 FirstLanes(std::int32_t count) {
  return count >= 8 ? static_cast<__mmask8>(0xFF) : static_cast<__mmask8>((1u << count) - 1u);
}

// base[index] of each lane, as plain loads: the gather instruction took 1.6
// to 2 times as long in the nearest-sample blur's pass (and the 64-bit one
// about 1.3 times in the bilinear blur's) where this was measured.
inline Ints Gather(const PackedPixel* base, Ints index) {
  alignas(32) std::int32_t at[kLanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), index.v);
  return Ints(_mm256_setr_epi32(static_cast<int>(base[at[0]]), static_cast<int>(base[at[1]]),
                                static_cast<int>(base[at[2]]), static_cast<int>(base[at[3]]),
                                static_cast<int>(base[at[4]]), static_cast<int>(base[at[5]]),
                                static_cast<int>(base[at[6]]), static_cast<int>(base[at[7]])));
}

// The words at base + a and base + b, two each, in one vector.
inline __m128i TwoPairs(const PackedPixel* base, std::int32_t a, std::int32_t b) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + a)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + b)));
}

// The two words base[index] and base[index + 1] of each lane, as `first`
// and `second`: one 64-bit load per lane, then the low and the high halves.
inline void GatherPairs(const PackedPixel* base, Ints index, Ints& first, Ints& second) {
  alignas(32) std::int32_t at[kLanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), index.v);
  const __m256i low = _mm256_set_m128i(TwoPairs(base, at[2], at[3]), TwoPairs(base, at[0], at[1]));
  const __m256i high = _mm256_set_m128i(TwoPairs(base, at[6], at[7]), TwoPairs(base, at[4], at[5]));
  const __m512i pairs = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
  first = Ints(_mm512_cvtepi64_epi32(pairs));
  second = Ints(_mm512_cvtepi64_epi32(_mm512_srli_epi64(pairs, 32)));
}

// Writes the first `count` words of v (all eight for a count of 8 or more).
inline void StorePartial(PackedPixel* out, Ints v, std::int32_t count) {
  _mm256_mask_storeu_epi32(out, FirstLanes(count), v.v);
}

// Each field must already lie in 0..255.
inline Ints PackFields(Ints alpha, Ints ch2, Ints ch1, Ints ch0) {
  return (ShiftLeft(alpha, 24) | ShiftLeft(ch2, 16)) | (ShiftLeft(ch1, 8) | ch0);
}

struct Doubles {
  __m512d v;
  Doubles() = default;
  explicit Doubles(__m512d lanes) : v(lanes) {}
  explicit Doubles(double all) : v(_mm512_set1_pd(all)) {}
};

// A comparison's result, one bit per lane in an opmask register.
struct DoubleMask {
  __mmask8 k;
};

inline Doubles operator+(Doubles a, Doubles b) { return Doubles(_mm512_add_pd(a.v, b.v)); }
inline Doubles operator-(Doubles a, Doubles b) { return Doubles(_mm512_sub_pd(a.v, b.v)); }
inline Doubles operator*(Doubles a, Doubles b) { return Doubles(_mm512_mul_pd(a.v, b.v)); }
inline Doubles operator/(Doubles a, Doubles b) { return Doubles(_mm512_div_pd(a.v, b.v)); }
inline Doubles operator^(Doubles a, Doubles b) { return Doubles(_mm512_xor_pd(a.v, b.v)); }
inline Doubles AndNot(Doubles mask, Doubles v) { return Doubles(_mm512_andnot_pd(mask.v, v.v)); }
inline Doubles Sqrt(Doubles a) { return Doubles(_mm512_sqrt_pd(a.v)); }

// Ordered, so false where either is NaN.
inline DoubleMask Equal(Doubles a, Doubles b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ)}; }
inline DoubleMask Greater(Doubles a, Doubles b) {
  return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ)};
}
inline DoubleMask Less(Doubles a, Doubles b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ)}; }
inline bool Any(DoubleMask mask) { return mask.k != 0; }
inline Doubles Blend(Doubles a, Doubles b, DoubleMask takeB) {
  return Doubles(_mm512_mask_blend_pd(takeB.k, a.v, b.v));
}

inline void Store(double to[kLanes], Doubles a) { _mm512_storeu_pd(to, a.v); }
inline Doubles LoadDoubles(const double from[kLanes]) { return Doubles(_mm512_loadu_pd(from)); }

inline Doubles ToDouble(Ints a) { return Doubles(_mm512_cvtepi32_pd(a.v)); }

// The truncating conversion: -2^31 for NaN and out-of-range values, as
// TruncToInt gives.
inline Ints Trunc(Doubles a) { return Ints(_mm512_cvttpd_epi32(a.v)); }

// Of each 32-bit mask lane, the lane's bit.
inline DoubleMask WideMask(Ints m) { return {_mm256_movepi32_mask(m.v)}; }

// TruncToInt(floor(v)): one conversion rounding down, which gives -2^31 for
// a floor outside the 32-bit range and for NaN, as the truncation of the
// floor does.
inline Ints FloorToInt(Doubles v) {
  return Ints(_mm512_cvt_roundpd_epi32(v.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// The field of each word at `shift` (0, 8, 16 or 24), as eight doubles.
inline Doubles Field(Ints words, int shift) {
  if (shift == 24) return ToDouble(ShiftRight(words, 24));
  // One byte shuffle (within each 128-bit half) moves byte shift/8 of each
  // word to its low byte and clears the rest (index -1).
  const char b = static_cast<char>(shift / 8);
  const char c = static_cast<char>(b + 4), d = static_cast<char>(b + 8),
             e = static_cast<char>(b + 12);
  const __m256i pick = _mm256_setr_epi8(b, -1, -1, -1, c, -1, -1, -1, d, -1, -1, -1, e, -1, -1, -1,
                                        b, -1, -1, -1, c, -1, -1, -1, d, -1, -1, -1, e, -1, -1, -1);
  return ToDouble(Ints(_mm256_shuffle_epi8(words.v, pick)));
}

// The widest vector of 32-bit lanes of the level, for the integer kernels
// that run as many pixels as fit (here sixteen), and single floats of the
// same lanes.
struct Words {
  __m512i v;
  Words() = default;
  explicit Words(__m512i lanes) : v(lanes) {}
  explicit Words(std::int32_t all) : v(_mm512_set1_epi32(all)) {}
};
constexpr int kWordLanes = 16;
inline Words MakeWords(const Ints parts[kWordLanes / kLanes]) {
  return Words(_mm512_inserti64x4(_mm512_castsi256_si512(parts[0].v), parts[1].v, 1));
}
inline Words LoadWords(const PackedPixel* from) { return Words(_mm512_loadu_si512(from)); }
inline Words operator+(Words a, Words b) { return Words(_mm512_add_epi32(a.v, b.v)); }
inline Words operator&(Words a, Words b) { return Words(_mm512_and_si512(a.v, b.v)); }
inline Words operator|(Words a, Words b) { return Words(_mm512_or_si512(a.v, b.v)); }
inline Words ShiftLeft(Words a, int bits) {
  return Words(_mm512_slli_epi32(a.v, static_cast<unsigned>(bits)));
}
inline Words ShiftRight(Words a, int bits) {
  return Words(_mm512_srli_epi32(a.v, static_cast<unsigned>(bits)));
}
inline Words Equal(Words a, Words b) {
  return Words(_mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a.v, b.v)));
}
// The low 16 bits of the product of each 16-bit half.
inline Words MulLo16(Words a, Words b) { return Words(_mm512_mullo_epi16(a.v, b.v)); }

// Writes the first `count` words of v (all sixteen for a count of 16 or more).
inline void StorePartial(PackedPixel* out, Words v, std::int32_t count) {
  const __mmask16 lanes =
      count >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << count) - 1u);
  _mm512_mask_storeu_epi32(out, lanes, v.v);
}

struct Floats {
  __m512 v;
};
inline Floats ToFloat(Words a) { return {_mm512_cvtepi32_ps(a.v)}; }
inline Floats operator/(Floats a, Floats b) { return {_mm512_div_ps(a.v, b.v)}; }
inline Words Trunc(Floats a) { return Words(_mm512_cvttps_epi32(a.v)); }

#include "common/simd/derived_lanes.inc"

}  // namespace
}  // namespace avx512
}  // namespace simd
}  // namespace kessrond

KESSROND_AVX512_END

// The kernel bodies, in kessrond::fast, see the layer's names unqualified.
namespace kessrond {
namespace fast {
using namespace simd::avx512;
}  // namespace fast
}  // namespace kessrond
