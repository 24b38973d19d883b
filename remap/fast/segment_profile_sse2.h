// The segment profile of four positions at once in 128-bit vectors (the x86
// baseline, SSE2 only), as two vectors of two doubles: each lane does
// exactly the integer and double operations of SegmentProfile
// (remap/segment_profile.cpp), as the 256-bit version does
// (remap/fast/segment_profile_avx2.h).
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "smooth/fast/sse2_lanes.h"

namespace kessrond {
namespace fast {
namespace sse2 {

// The low 32 bits of each lane's product (wrapping, as the draws need).
inline __m128i MulLo32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Of each 32-bit mask lane, a double mask (the reverse of MaskLanes).
inline Quad WideMask(__m128i m) {
  return {_mm_castsi128_pd(_mm_unpacklo_epi32(m, m)), _mm_castsi128_pd(_mm_unpackhi_epi32(m, m))};
}

struct ProfileLanes {
  __m128i seedTerm;  // 12 * (seed * seed), wrapped to 32 bits
  double curve, d;   // d = 1 - |curve|
  __m128d u, oneMinusU, onePlusBeta, oneMinusBeta;
};

inline ProfileLanes MakeProfileLanes(std::int32_t seed, double uniformity, double curve, double balance) {
  const std::uint32_t us = static_cast<std::uint32_t>(seed);
  ProfileLanes l;
  l.seedTerm = _mm_set1_epi32(static_cast<int>(12u * (us * us)));
  l.curve = curve;
  l.d = 1 - std::fabs(curve);
  l.u = _mm_set1_pd(uniformity);
  l.oneMinusU = _mm_set1_pd(1 - uniformity);
  l.onePlusBeta = _mm_set1_pd(1 + balance);
  l.oneMinusBeta = _mm_set1_pd(1 - balance);
  return l;
}

// SegmentRandom(seed, n) of four segment numbers; v % 1000 of a 15-bit v
// as v - ((v * 33555) >> 25) * 1000 (checked for every v where the 256-bit
// version is built).
inline Quad Draws(const ProfileLanes& l, __m128i n) {
  const __m128i multiplier = Select(_mm_set1_epi32(-1135), _mm_set1_epi32(32541),
                                    _mm_cmpgt_epi32(n, _mm_setzero_si128()));
  const __m128i hash = MulLo32(MulLo32(MulLo32(n, n), n), multiplier);
  const __m128i start = _mm_add_epi32(l.seedTerm, hash);
  const __m128i state = _mm_add_epi32(MulLo32(start, _mm_set1_epi32(214013)), _mm_set1_epi32(2531011));
  const __m128i v = _mm_and_si128(_mm_srli_epi32(state, 16), _mm_set1_epi32(0x7FFF));
  const __m128i thousands = _mm_srli_epi32(MulLo32(v, _mm_set1_epi32(33555)), 25);
  const __m128i rest = _mm_sub_epi32(v, MulLo32(thousands, _mm_set1_epi32(1000)));
  const Quad r = ToDouble(rest);
  const __m128d milli = _mm_set1_pd(0.001);
  return {_mm_mul_pd(r.lo, milli), _mm_mul_pd(r.hi, milli)};
}

inline __m128d Negate(__m128d v) { return _mm_xor_pd(v, _mm_set1_pd(-0.0)); }

inline __m128d Transition(const ProfileLanes& l, __m128d t) {
  if (l.curve == 0) return t;
  const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0), half = _mm_set1_pd(0.5);
  const __m128d sigma = Select(_mm_set1_pd(-1.0), one, _mm_cmpgt_pd(t, half));
  const __m128d f = _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_sub_pd(_mm_mul_pd(t, two), one));
  const __m128d d = _mm_set1_pd(l.d);
  const __m128d linear = _mm_div_pd(_mm_mul_pd(f, two), _mm_add_pd(d, one));
  const __m128d fm1 = _mm_sub_pd(f, one);
  const __m128d curved = _mm_sub_pd(one, _mm_div_pd(_mm_mul_pd(fm1, fm1), _mm_sub_pd(one, _mm_mul_pd(d, d))));
  const __m128d g = Select(curved, linear, _mm_cmplt_pd(f, d));
  if (l.curve > 0) return _mm_mul_pd(half, _mm_add_pd(_mm_mul_pd(g, sigma), one));
  return _mm_mul_pd(half, _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(two, f), g), sigma), one));
}

// One half of the value step, for the node draws a, b and the transition tt.
inline __m128d Value(const ProfileLanes& l, __m128d a, __m128d b, __m128d tt, __m128d odd) {
  const __m128d one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
  const __m128d oneMinusTt = _mm_sub_pd(one, tt);
  const __m128d pe = _mm_sub_pd(Negate(_mm_mul_pd(_mm_sub_pd(one, a), l.oneMinusU)), l.u);
  const __m128d qe = _mm_add_pd(_mm_mul_pd(b, l.oneMinusU), l.u);
  const __m128d even = _mm_mul_pd(half, _mm_add_pd(_mm_mul_pd(_mm_mul_pd(qe, l.onePlusBeta), tt),
                                                   _mm_mul_pd(_mm_mul_pd(l.oneMinusBeta, pe), oneMinusTt)));
  const __m128d po = _mm_add_pd(_mm_mul_pd(l.oneMinusU, a), l.u);
  const __m128d qo = _mm_sub_pd(Negate(_mm_mul_pd(l.oneMinusU, _mm_sub_pd(one, b))), l.u);
  const __m128d oddValue = _mm_mul_pd(half, _mm_add_pd(_mm_mul_pd(_mm_mul_pd(l.oneMinusBeta, qo), tt),
                                                       _mm_mul_pd(_mm_mul_pd(po, l.onePlusBeta), oneMinusTt)));
  return Select(even, oddValue, odd);
}

// SegmentProfile(period, seed, position, ...) of four positions; a period
// of 0 or below never repeats.
inline Quad Profile4(const ProfileLanes& l, Quad position, std::int32_t period = -1) {
  const __m128i k = FloorToInt(position);
  const Quad kd = ToDouble(k);
  const Quad t{_mm_sub_pd(position.lo, kd.lo), _mm_sub_pd(position.hi, kd.hi)};
  __m128i o = k, m = _mm_add_epi32(k, _mm_set1_epi32(1));  // k + 1 wraps
  if (period >= 1) {
    alignas(16) std::int32_t ks[4], os[4], ms[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ks), k);
    for (int n = 0; n < 4; ++n) {
      os[n] = ks[n] % period;
      ms[n] = static_cast<std::int32_t>(static_cast<std::uint32_t>(ks[n]) + 1u) % period;
    }
    o = _mm_load_si128(reinterpret_cast<const __m128i*>(os));
    m = _mm_load_si128(reinterpret_cast<const __m128i*>(ms));
  }
  const Quad a = Draws(l, o), b = Draws(l, m);
  const Quad odd = WideMask(_mm_cmpeq_epi32(_mm_and_si128(o, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
  return {Value(l, a.lo, b.lo, Transition(l, t.lo), odd.lo), Value(l, a.hi, b.hi, Transition(l, t.hi), odd.hi)};
}

}  // namespace sse2
}  // namespace fast
}  // namespace kessrond
