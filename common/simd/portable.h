// The vector layer at the portable level: 128-bit vectors written with the
// GCC and Clang vector extensions instead of one instruction set's
// intrinsics, with the same operations as common/simd/sse2.h (which says how
// the kernel bodies use them). The compiler turns them into the vectors of
// the processor it builds for: NEON (ASIMD) on 64-bit ARM, SSE2 on x86,
// SIMD128 on WebAssembly built with -msimd128. Four doubles are two vectors
// of two, four 32-bit integers one vector.
//
// Every operation is the IEEE double operation lane by lane, or an integer
// operation on unsigned lanes (which wrap), so a body does here exactly the
// arithmetic of the reference kernel. Every conversion of a double to an
// integer first takes the lanes outside the 32-bit range out of it, so the
// conversion itself is always defined, whatever the processor would make of
// an out-of-range value (ARM and WebAssembly saturate); only on x86, whose
// conversion gives -2^31 there as TruncToInt does, it converts them as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/pixel.h"

// The target's own instructions for what the extensions do not cover well
// (below): 64-bit ARM, WebAssembly's SIMD128 (emscripten also defines the
// x86 names where asked to, for its emulation of them), or x86.
#if defined(__aarch64__)
#define KESSROND_PORTABLE_NEON 1
#include <arm_neon.h>
#elif defined(__wasm_simd128__)
#define KESSROND_PORTABLE_WASM 1
#include <wasm_simd128.h>
#elif defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define KESSROND_PORTABLE_X86 1
#include <emmintrin.h>
#endif

#if !defined(__GNUC__) && !defined(__clang__)
#error "the portable vector level needs the GCC or Clang vector extensions"
#endif

// What a body needs to know of the level included: its namespace, the
// suffix of its entry points, and the region its code is built in (none:
// the code is the build's own baseline wherever it compiles).
#define KESSROND_SIMD_LEVEL portable
#define KESSROND_SIMD_SUFFIX Portable
#define KESSROND_SIMD_BEGIN
#define KESSROND_SIMD_END

namespace kessrond {
namespace simd {
namespace portable {

typedef double D2 __attribute__((vector_size(16)));
typedef std::uint64_t Q2 __attribute__((vector_size(16)));
typedef std::uint32_t U4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::int32_t I2 __attribute__((vector_size(8)));
typedef std::uint16_t H8 __attribute__((vector_size(16)));
typedef float F4 __attribute__((vector_size(16)));

// Pixels per vector of doubles (and per Ints).
constexpr int kLanes = 4;

// Four 32-bit lanes, kept unsigned so that + - * wrap; the comparisons and
// conversions read them as signed.
struct Ints {
  U4 v;
  Ints() = default;
  explicit Ints(U4 lanes) : v(lanes) {}
  explicit Ints(std::int32_t all) {
    const std::uint32_t u = static_cast<std::uint32_t>(all);
    v = U4{u, u, u, u};
  }
};

inline I4 Signed(Ints a) { return (I4)a.v; }

inline Ints operator+(Ints a, Ints b) { return Ints(a.v + b.v); }
inline Ints operator-(Ints a, Ints b) { return Ints(a.v - b.v); }
inline Ints operator&(Ints a, Ints b) { return Ints(a.v & b.v); }
inline Ints operator|(Ints a, Ints b) { return Ints(a.v | b.v); }
inline Ints AndNot(Ints mask, Ints v) { return Ints(~mask.v & v.v); }
inline Ints ShiftLeft(Ints a, int bits) { return Ints(a.v << static_cast<std::uint32_t>(bits)); }
inline Ints ShiftRight(Ints a, int bits) {
  return Ints(a.v >> static_cast<std::uint32_t>(bits));
}  // logical
// Masks: -1 where true, 0 where false.
inline Ints Equal(Ints a, Ints b) { return Ints((U4)(a.v == b.v)); }
inline Ints Greater(Ints a, Ints b) { return Ints((U4)(Signed(a) > Signed(b))); }
inline bool All(Ints mask) {
  return (mask.v[0] & mask.v[1] & mask.v[2] & mask.v[3]) == 0xFFFFFFFFu;
}

inline Ints Blend(Ints a, Ints b, Ints takeB) { return Ints((a.v & ~takeB.v) | (b.v & takeB.v)); }
// (As selects, which the compilers make the targets' own minimum and
// maximum of them where there are such: NEON, SIMD128.)
inline Ints Min(Ints a, Ints b) {
  const I4 x = (I4)a.v, y = (I4)b.v;
  return Ints((U4)(x > y ? y : x));
}
inline Ints Max(Ints a, Ints b) {
  const I4 x = (I4)a.v, y = (I4)b.v;
  return Ints((U4)(y > x ? y : x));
}
// The low 32 bits of each lane's product (wrapping).
inline Ints MulLo(Ints a, Ints b) { return Ints(a.v * b.v); }

// 0, 1, 2, 3.
inline Ints Lanes() { return Ints(U4{0, 1, 2, 3}); }

inline void Store(std::int32_t to[4], Ints a) { std::memcpy(to, &a.v, sizeof a.v); }
inline Ints LoadInts(const std::int32_t from[4]) {
  Ints a;
  std::memcpy(&a.v, from, sizeof a.v);
  return a;
}

// base[index] of each lane, by plain loads.
inline Ints Gather(const PackedPixel* base, Ints index) {
  const I4 at = Signed(index);
  return Ints(U4{base[at[0]], base[at[1]], base[at[2]], base[at[3]]});
}

// The two words base[index] and base[index + 1] of each lane, as `first`
// and `second`: each pair read as one 64-bit value, those of lanes 0 and 1
// in one vector and those of lanes 2 and 3 in another (in the order of
// memory whatever the byte order), then the even and the odd lanes taken.
inline void GatherPairs(const PackedPixel* base, Ints index, Ints& first, Ints& second) {
  const I4 at = Signed(index);
  std::uint64_t pair[4];
  for (int n = 0; n < 4; ++n) std::memcpy(&pair[n], base + at[n], sizeof pair[n]);
  const U4 lo = (U4)(Q2{pair[0], pair[1]}), hi = (U4)(Q2{pair[2], pair[3]});
  first = Ints(__builtin_shufflevector(lo, hi, 0, 2, 4, 6));
  second = Ints(__builtin_shufflevector(lo, hi, 1, 3, 5, 7));
}

// Writes the first `count` words of v (all four for a count of 4 or more).
inline void StorePartial(PackedPixel* out, Ints v, std::int32_t count) {
  const std::int32_t n = count >= 4 ? 4 : count;
  if (n == 4) {
    std::memcpy(out, &v.v, sizeof v.v);
    return;
  }
  PackedPixel words[4];
  std::memcpy(words, &v.v, sizeof v.v);
  std::memcpy(out, words, static_cast<std::size_t>(n) * sizeof(PackedPixel));
}

// Each field must already lie in 0..255.
inline Ints PackFields(Ints alpha, Ints ch2, Ints ch1, Ints ch0) {
  return (ShiftLeft(alpha, 24) | ShiftLeft(ch2, 16)) | (ShiftLeft(ch1, 8) | ch0);
}

// Four doubles, as two vectors of two. A comparison gives a Doubles whose
// lanes hold the bits of the mask (all set where true).
struct Doubles {
  D2 lo, hi;
  Doubles() = default;
  Doubles(D2 low, D2 high) : lo(low), hi(high) {}
  explicit Doubles(double all) : lo(D2{all, all}), hi(lo) {}
};

inline Doubles operator+(Doubles a, Doubles b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Doubles operator-(Doubles a, Doubles b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Doubles operator*(Doubles a, Doubles b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Doubles operator/(Doubles a, Doubles b) { return {a.lo / b.lo, a.hi / b.hi}; }
// The bit operations on doubles and masks work on 32-bit lanes, which every
// target has for them (SSE2 has no comparison of 64-bit integers, and the
// compilers would make a select of 64-bit lanes from the masks otherwise).
inline Doubles operator^(Doubles a, Doubles b) {
  return {(D2)((U4)a.lo ^ (U4)b.lo), (D2)((U4)a.hi ^ (U4)b.hi)};
}
inline Doubles AndNot(Doubles mask, Doubles v) {
  return {(D2)(~(U4)mask.lo & (U4)v.lo), (D2)(~(U4)mask.hi & (U4)v.hi)};
}

// The correctly rounded square root of each lane: the processor's vector
// instruction where the extensions have no operator for it.
inline D2 Sqrt2(D2 a) {
#if defined(KESSROND_PORTABLE_NEON)
  return vsqrtq_f64(a);
#elif defined(KESSROND_PORTABLE_X86)
  return _mm_sqrt_pd(a);
#elif defined(KESSROND_PORTABLE_WASM)
  return (D2)wasm_f64x2_sqrt((v128_t)a);
#else
  return D2{__builtin_sqrt(a[0]), __builtin_sqrt(a[1])};
#endif
}
inline Doubles Sqrt(Doubles a) { return {Sqrt2(a.lo), Sqrt2(a.hi)}; }

// Masks; ordered, so false where either is NaN.
inline Doubles Equal(Doubles a, Doubles b) { return {(D2)(a.lo == b.lo), (D2)(a.hi == b.hi)}; }
inline Doubles Greater(Doubles a, Doubles b) { return {(D2)(a.lo > b.lo), (D2)(a.hi > b.hi)}; }
inline Doubles Less(Doubles a, Doubles b) { return {(D2)(a.lo < b.lo), (D2)(a.hi < b.hi)}; }
inline bool Any(Doubles mask) {
  const U4 any = (U4)mask.lo | (U4)mask.hi;
  return (any[0] | any[2]) != 0;
}
inline Doubles Blend(Doubles a, Doubles b, Doubles takeB) {
  const U4 lo = (U4)takeB.lo, hi = (U4)takeB.hi;
  return {(D2)(((U4)a.lo & ~lo) | ((U4)b.lo & lo)), (D2)(((U4)a.hi & ~hi) | ((U4)b.hi & hi))};
}

inline void Store(double to[4], Doubles a) {
  std::memcpy(to, &a.lo, sizeof a.lo);
  std::memcpy(to + 2, &a.hi, sizeof a.hi);
}
inline Doubles LoadDoubles(const double from[4]) {
  Doubles a;
  std::memcpy(&a.lo, from, sizeof a.lo);
  std::memcpy(&a.hi, from + 2, sizeof a.hi);
  return a;
}

// The conversions between two double lanes and two 32-bit lanes: GCC makes
// scalar conversions of the converting builtin when the lanes change width,
// so these few take the target's own instruction where there is one (the
// same IEEE conversion: exact one way, truncating the other).
//
// Lanes 0 and 1 (`high`: 2 and 3) of `a` as doubles.
inline D2 HalfToDouble(I4 a, bool high) {
#if defined(KESSROND_PORTABLE_NEON)
  const int32x4_t v = (int32x4_t)a;
  return (D2)vcvtq_f64_s64(high ? vmovl_high_s32(v) : vmovl_s32(vget_low_s32(v)));
#elif defined(KESSROND_PORTABLE_X86)
  const __m128i v = (__m128i)a;
  return (D2)_mm_cvtepi32_pd(high ? _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)) : v);
#elif defined(KESSROND_PORTABLE_WASM)
  const v128_t v = (v128_t)a;
  return (D2)wasm_f64x2_convert_low_i32x4(high ? wasm_i32x4_shuffle(v, v, 2, 3, 2, 3) : v);
#else
  return high ? __builtin_convertvector(__builtin_shufflevector(a, a, 2, 3), D2)
              : __builtin_convertvector(__builtin_shufflevector(a, a, 0, 1), D2);
#endif
}

// The truncations of lo and hi as four 32-bit lanes, for lanes inside the
// 32-bit range (on x86: -2^31 for every other lane).
inline I4 TruncInRange(D2 lo, D2 hi) {
#if defined(KESSROND_PORTABLE_NEON)
  return (I4)vmovn_high_s64(vmovn_s64(vcvtq_s64_f64((float64x2_t)lo)),
                            vcvtq_s64_f64((float64x2_t)hi));
#elif defined(KESSROND_PORTABLE_X86)
  return (I4)_mm_unpacklo_epi64(_mm_cvttpd_epi32((__m128d)lo), _mm_cvttpd_epi32((__m128d)hi));
#elif defined(KESSROND_PORTABLE_WASM)
  return (I4)wasm_i64x2_shuffle(wasm_i32x4_trunc_sat_f64x2_zero((v128_t)lo),
                                wasm_i32x4_trunc_sat_f64x2_zero((v128_t)hi), 0, 2);
#else
  return __builtin_shufflevector(__builtin_convertvector(lo, I2), __builtin_convertvector(hi, I2),
                                 0, 1, 2, 3);
#endif
}

inline Doubles ToDouble(Ints a) {
  return {HalfToDouble(Signed(a), false), HalfToDouble(Signed(a), true)};
}

// Of each 32-bit mask lane, a double mask, and back (the two halves of a
// 64-bit mask lane are alike, so the order of the halves does not matter).
inline Doubles WideMask(Ints m) {
  return {(D2)__builtin_shufflevector(m.v, m.v, 0, 0, 1, 1),
          (D2)__builtin_shufflevector(m.v, m.v, 2, 2, 3, 3)};
}
inline Ints NarrowMask(Doubles m) {
  return Ints(__builtin_shufflevector((U4)m.lo, (U4)m.hi, 0, 2, 4, 6));
}

// The truncating conversion: -2^31 for NaN and out-of-range values, as
// TruncToInt gives. The lanes outside the range are converted as 0 and then
// replaced.
inline Ints Trunc(Doubles a) {
#if defined(KESSROND_PORTABLE_X86)
  // The x86 conversion itself gives -2^31 for NaN and out-of-range lanes.
  return Ints((U4)TruncInRange(a.lo, a.hi));
#else
  const D2 low{-2147483649.0, -2147483649.0}, high{2147483648.0, 2147483648.0};
  const U4 inLo = (U4)(a.lo > low) & (U4)(a.lo < high), inHi = (U4)(a.hi > low) & (U4)(a.hi < high);
  const Ints t((U4)TruncInRange((D2)((U4)a.lo & inLo), (D2)((U4)a.hi & inHi)));
  return Blend(Ints(INT32_MIN), t, NarrowMask(Doubles((D2)inLo, (D2)inHi)));
#endif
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
  Words w;
  std::memcpy(&w.v, from, sizeof w.v);
  return w;
}
// The low 16 bits of the product of each 16-bit half.
inline Words MulLo16(Words a, Words b) { return Words((U4)((H8)a.v * (H8)b.v)); }

// Single floats; the kernels convert only integers below 2^24 and
// quotients in 0..255, so every conversion is exact and defined.
struct Floats {
  F4 v;
};
inline Floats ToFloat(Words a) { return {__builtin_convertvector(Signed(a), F4)}; }
inline Floats operator/(Floats a, Floats b) { return {a.v / b.v}; }
inline Words Trunc(Floats a) { return Words((U4) __builtin_convertvector(a.v, I4)); }

#include "common/simd/derived_lanes.inc"

}  // namespace portable
}  // namespace simd
}  // namespace kessrond

// The kernel bodies, in kessrond::fast, see the layer's names unqualified.
namespace kessrond {
namespace fast {
using namespace simd::portable;
}  // namespace fast
}  // namespace kessrond
