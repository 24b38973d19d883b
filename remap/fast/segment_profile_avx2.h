// The segment profile of four positions at once, in 256-bit vectors: each
// lane does exactly the integer and double operations of SegmentProfile
// (remap/segment_profile.cpp), so it gives the same values bit for bit. Include only between
// KESSROND_AVX2_BEGIN and KESSROND_AVX2_END (common/simd_target.h), after
// <immintrin.h>.
#ifndef KESSROND_REMAP_FAST_SEGMENT_PROFILE_AVX2_H_
#define KESSROND_REMAP_FAST_SEGMENT_PROFILE_AVX2_H_

#include <cstdint>

namespace kessrond {
namespace fast {
namespace {

// The per-call parts of the profile.
struct ProfileLanes {
  __m128i seedTerm;  // 12 * (seed * seed), wrapped to 32 bits
  double curve;
  double d;          // 1 - |curve|
  __m256d u, oneMinusU, onePlusBeta, oneMinusBeta;
};

inline ProfileLanes MakeProfileLanes(std::int32_t seed, double uniformity, double curve, double balance) {
  const std::uint32_t us = static_cast<std::uint32_t>(seed);
  ProfileLanes l;
  l.seedTerm = _mm_set1_epi32(static_cast<int>(12u * (us * us)));
  l.curve = curve;
  l.d = 1 - std::fabs(curve);
  l.u = _mm256_set1_pd(uniformity);
  l.oneMinusU = _mm256_set1_pd(1 - uniformity);
  l.onePlusBeta = _mm256_set1_pd(1 + balance);
  l.oneMinusBeta = _mm256_set1_pd(1 - balance);
  return l;
}

// floor(v / 1000) as (v * 33555) >> 25, exact for every draw v < 2^15.
constexpr bool ThousandthsExact() {
  for (std::uint32_t v = 0; v < 32768u; ++v)
    if ((v * 33555u) >> 25 != v / 1000u) return false;
  return true;
}
static_assert(ThousandthsExact(), "the division by 1000 of a 15-bit draw");

// SegmentRandom(seed, n) of four segment numbers.
inline __m256d Draws(const ProfileLanes& l, __m128i n) {
  const __m128i multiplier = _mm_blendv_epi8(_mm_set1_epi32(-1135), _mm_set1_epi32(32541),
                                             _mm_cmpgt_epi32(n, _mm_setzero_si128()));
  const __m128i hash = _mm_mullo_epi32(_mm_mullo_epi32(_mm_mullo_epi32(n, n), n), multiplier);
  const __m128i start = _mm_add_epi32(l.seedTerm, hash);
  const __m128i state = _mm_add_epi32(_mm_mullo_epi32(start, _mm_set1_epi32(214013)), _mm_set1_epi32(2531011));
  const __m128i v = _mm_and_si128(_mm_srli_epi32(state, 16), _mm_set1_epi32(0x7FFF));
  const __m128i thousands = _mm_srli_epi32(_mm_mullo_epi32(v, _mm_set1_epi32(33555)), 25);
  const __m128i rest = _mm_sub_epi32(v, _mm_mullo_epi32(thousands, _mm_set1_epi32(1000)));
  return _mm256_mul_pd(_mm256_cvtepi32_pd(rest), _mm256_set1_pd(0.001));
}

inline __m256d Negate(__m256d v) { return _mm256_xor_pd(v, _mm256_set1_pd(-0.0)); }

inline __m256d Transition(const ProfileLanes& l, __m256d t) {
  if (l.curve == 0) return t;
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0), half = _mm256_set1_pd(0.5);
  const __m256d sigma = _mm256_blendv_pd(_mm256_set1_pd(-1.0), one, _mm256_cmp_pd(t, half, _CMP_GT_OQ));
  const __m256d f = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(_mm256_mul_pd(t, two), one));
  const __m256d d = _mm256_set1_pd(l.d);
  const __m256d linear = _mm256_div_pd(_mm256_mul_pd(f, two), _mm256_add_pd(d, one));
  const __m256d fm1 = _mm256_sub_pd(f, one);
  const __m256d curved =
      _mm256_sub_pd(one, _mm256_div_pd(_mm256_mul_pd(fm1, fm1), _mm256_sub_pd(one, _mm256_mul_pd(d, d))));
  const __m256d g = _mm256_blendv_pd(curved, linear, _mm256_cmp_pd(f, d, _CMP_LT_OQ));
  if (l.curve > 0) return _mm256_mul_pd(half, _mm256_add_pd(_mm256_mul_pd(g, sigma), one));
  return _mm256_mul_pd(half, _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(two, f), g), sigma), one));
}

// The segment numbers o and m of the two nodes of segment k with a period
// of 1 or more: k rem period and (k + 1, wrapped) rem period. Where every k
// lies in 0 .. period - 1 (the radial hard blur's positions do, all but the
// last ray) that is k and k + 1 with period taken to 0; any other k is
// divided lane by lane.
inline void PeriodNodes(__m128i k, std::int32_t period, __m128i& o, __m128i& m) {
  const __m128i p = _mm_set1_epi32(period);
  const __m128i next = _mm_add_epi32(k, _mm_set1_epi32(1));
  const __m128i inRange = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), k), _mm_cmpgt_epi32(p, k));
  if (_mm_movemask_ps(_mm_castsi128_ps(inRange)) == 0xF) {
    o = k;
    m = _mm_andnot_si128(_mm_cmpeq_epi32(next, p), next);
    return;
  }
  alignas(16) std::int32_t ks[4], os[4], ms[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(ks), k);
  for (int n = 0; n < 4; ++n) {
    os[n] = ks[n] % period;
    ms[n] = static_cast<std::int32_t>(static_cast<std::uint32_t>(ks[n]) + 1u) % period;
  }
  o = _mm_load_si128(reinterpret_cast<const __m128i*>(os));
  m = _mm_load_si128(reinterpret_cast<const __m128i*>(ms));
}

// SegmentProfile(period, seed, position, uniformity, curve, balance); a
// period of 0 or below never repeats.
inline __m256d Profile4(const ProfileLanes& l, __m256d position, std::int32_t period = -1) {
  const __m128i k = _mm256_cvttpd_epi32(_mm256_round_pd(position, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  const __m256d t = _mm256_sub_pd(position, _mm256_cvtepi32_pd(k));
  __m128i o = k, m = _mm_add_epi32(k, _mm_set1_epi32(1));  // k + 1 wraps
  if (period >= 1) PeriodNodes(k, period, o, m);
  const __m256d a = Draws(l, o), b = Draws(l, m);
  const __m256d tt = Transition(l, t);
  const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
  const __m256d oneMinusTt = _mm256_sub_pd(one, tt);
  // o even: negative node at the start, positive at the end.
  const __m256d pe = _mm256_sub_pd(Negate(_mm256_mul_pd(_mm256_sub_pd(one, a), l.oneMinusU)), l.u);
  const __m256d qe = _mm256_add_pd(_mm256_mul_pd(b, l.oneMinusU), l.u);
  const __m256d even = _mm256_mul_pd(half, _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(qe, l.onePlusBeta), tt),
                                                         _mm256_mul_pd(_mm256_mul_pd(l.oneMinusBeta, pe), oneMinusTt)));
  // o odd: positive node at the start, negative at the end.
  const __m256d po = _mm256_add_pd(_mm256_mul_pd(l.oneMinusU, a), l.u);
  const __m256d qo = _mm256_sub_pd(Negate(_mm256_mul_pd(l.oneMinusU, _mm256_sub_pd(one, b))), l.u);
  const __m256d odd = _mm256_mul_pd(half, _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(l.oneMinusBeta, qo), tt),
                                                        _mm256_mul_pd(_mm256_mul_pd(po, l.onePlusBeta), oneMinusTt)));
  const __m128i isOdd = _mm_cmpeq_epi32(_mm_and_si128(o, _mm_set1_epi32(1)), _mm_set1_epi32(1));
  return _mm256_blendv_pd(even, odd, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(isOdd)));
}

}  // namespace
}  // namespace fast
}  // namespace kessrond

#endif
