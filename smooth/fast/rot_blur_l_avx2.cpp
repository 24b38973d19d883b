// The nearest-sample rotational blur pass in 256-bit vectors: four pixels at
// a time, the tap coordinates in four double lanes, the taps gathered, and
// the two taps combined in eight 32-bit lanes (two pixels' four fields).
#include "smooth/fast/rot_blur_l_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

// Everything defined below is built for AVX2 only; it runs only when the
// processor reports AVX2 (see common/kernel_level.cpp).
#pragma GCC push_options
#pragma GCC target("avx2")

namespace kessrond {
namespace fast {
namespace {

// The combine of two pixels' pairs, one pixel per 128-bit half, its lanes
// holding ch0, ch1, ch2 and alpha. Each quotient is an exact integer floor:
// numerator and divisor are integers below 2^24, so single precision holds
// them exactly and its correctly rounded quotient n/d (at most 255) lies
// less than half an ulp (2^-17) from it, while a quotient that is not whole
// lies at least 1/d >= 1/510 below the next integer: truncating the
// rounded quotient gives floor(n/d). Where both alphas are 0 the colours
// are halved instead (divisor 2); the alpha lane is S/2 either way.
inline __m256i CombineHalves(__m256i pe, __m256i qe) {
  const __m256i ap = _mm256_shuffle_epi32(pe, 0xFF);
  const __m256i aq = _mm256_shuffle_epi32(qe, 0xFF);
  const __m256i s = _mm256_add_epi32(ap, aq);
  const __m256i none = _mm256_cmpeq_epi32(s, _mm256_setzero_si256());
  // Fields and alphas are below 256, so the 16-bit products are whole.
  __m256i num = _mm256_add_epi32(_mm256_mullo_epi16(pe, ap), _mm256_mullo_epi16(qe, aq));
  num = _mm256_add_epi32(num, _mm256_and_si256(none, _mm256_add_epi32(pe, qe)));
  const __m256i den = _mm256_or_si256(s, _mm256_and_si256(none, _mm256_set1_epi32(2)));
  const __m256i quot = _mm256_cvttps_epi32(
      _mm256_div_ps(_mm256_cvtepi32_ps(num), _mm256_cvtepi32_ps(den)));
  return _mm256_blend_epi32(quot, _mm256_srli_epi32(s, 1), 0x88);
}

// Alpha-weighted means of four pixel pairs.
inline __m128i Combine4(__m128i p, __m128i q) {
  const __m256i r01 = CombineHalves(_mm256_cvtepu8_epi32(p), _mm256_cvtepu8_epi32(q));
  const __m256i r23 = CombineHalves(_mm256_cvtepu8_epi32(_mm_srli_si128(p, 8)),
                                    _mm256_cvtepu8_epi32(_mm_srli_si128(q, 8)));
  const __m256i w16 = _mm256_packus_epi32(r01, r23);  // 16-bit: p0 p2 | p1 p3
  const __m256i w8 = _mm256_packus_epi16(w16, w16);   // words: p0 p2 p0 p2 | p1 p3 p1 p3
  const __m256i ordered = _mm256_permutevar8x32_epi32(w8, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
  return _mm256_castsi256_si128(ordered);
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

inline __m128i ClampLanes(__m128i v, __m128i hi) {
  return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), hi);
}

}  // namespace

void AlphaWeightedMeanAvx2(const PackedPixel* p, const PackedPixel* q, PackedPixel* out,
                           std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 4) {
    const std::int32_t left = count - i < 4 ? count - i : 4;
    alignas(16) PackedPixel a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
    std::memcpy(a, p + i, static_cast<std::size_t>(left) * sizeof(PackedPixel));
    std::memcpy(b, q + i, static_cast<std::size_t>(left) * sizeof(PackedPixel));
    StorePartial(out + i,
                 Combine4(_mm_load_si128(reinterpret_cast<const __m128i*>(a)),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(b))),
                 left);
  }
}

void RotBlurLBlockAvx2(const RotBlurLFastPass& p, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end) {
  const std::int32_t width = p.width;
  const __m256d cx = _mm256_set1_pd(p.cx), cy = _mm256_set1_pd(p.cy), half = _mm256_set1_pd(0.5);
  const __m256d c1 = _mm256_set1_pd(p.cos1), s1 = _mm256_set1_pd(p.sin1);
  const __m256d c2 = _mm256_set1_pd(p.cos2), s2 = _mm256_set1_pd(p.sin2);
  const __m128i xmax = _mm_set1_epi32(width - 1), ymax = _mm_set1_epi32(p.height - 1);
  const __m128i wv = _mm_set1_epi32(width), lanes = _mm_setr_epi32(0, 1, 2, 3);
  const int* base = reinterpret_cast<const int*>(in);

  std::int32_t y = begin / width;
  std::int32_t x = begin - y * width;
  std::int32_t i = begin;
  while (i < end) {
    const std::int32_t rowEnd = end - i < width - x ? end : i + (width - x);
    // dy * sin and dy * cos are the same products for the whole row.
    const __m256d dy = _mm256_set1_pd(static_cast<double>(y) - p.cy);
    const __m256d dys1 = _mm256_mul_pd(dy, s1), dyc1 = _mm256_mul_pd(dy, c1);
    const __m256d dys2 = _mm256_mul_pd(dy, s2), dyc2 = _mm256_mul_pd(dy, c2);
    for (; i < rowEnd; i += 4, x += 4) {
      const __m256d dx =
          _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x), lanes)), cx);
      // ((dx*c + dy*s) + cx) + 0.5 and ((dy*c - dx*s) + cy) + 0.5, per tap.
      const __m256d u1 = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, c1), dys1), cx), half);
      const __m256d v1 = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(dyc1, _mm256_mul_pd(dx, s1)), cy), half);
      const __m256d u2 = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, c2), dys2), cx), half);
      const __m256d v2 = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(dyc2, _mm256_mul_pd(dx, s2)), cy), half);
      // The truncating conversion gives -2^31 for NaN and out-of-range
      // values, as TruncToInt does; clamping then takes the edge.
      const __m128i x1 = ClampLanes(_mm256_cvttpd_epi32(u1), xmax);
      const __m128i y1 = ClampLanes(_mm256_cvttpd_epi32(v1), ymax);
      const __m128i x2 = ClampLanes(_mm256_cvttpd_epi32(u2), xmax);
      const __m128i y2 = ClampLanes(_mm256_cvttpd_epi32(v2), ymax);
      const __m128i i1 = _mm_add_epi32(_mm_mullo_epi32(y1, wv), x1);
      const __m128i i2 = _mm_add_epi32(_mm_mullo_epi32(y2, wv), x2);
      const __m128i tap1 = _mm_i32gather_epi32(base, i1, 4);
      const __m128i tap2 = _mm_i32gather_epi32(base, i2, 4);
      StorePartial(out + i, Combine4(tap1, tap2), rowEnd - i);
    }
    i = rowEnd;
    x = 0;
    ++y;
  }
}

}  // namespace fast
}  // namespace kessrond

#pragma GCC pop_options
#endif
