// The nearest-sample rotational blur pass in 256-bit vectors: four pixels at
// a time, the tap coordinates in four double lanes, the taps gathered, and
// the two taps combined in eight 32-bit lanes (two pixels' four fields).
#include "smooth/fast/rot_blur_l_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

// Everything defined below is built for AVX2 only; it runs only when the
// processor reports AVX2 (see common/kernel_level.cpp).
#include "common/simd_target.h"

KESSROND_AVX2_BEGIN

namespace kessrond {
namespace fast {
namespace {

// The combine of eight pixel pairs, one pixel per 32-bit lane, a field at a
// time. Each quotient is an exact integer floor: numerator and divisor are
// integers below 2^24, so single precision holds them exactly and its
// correctly rounded quotient n/d (at most 255) lies within half an ulp
// (2^-17) of n/d, while a quotient that is not whole lies at least
// 1/d >= 1/510 below the next integer: truncating the rounded quotient
// gives floor(n/d). Where both alphas are 0 the colours are halved instead
// (divisor 2); the alpha is S/2 either way.
inline __m256i Combine8(__m256i p, __m256i q) {
  const __m256i ff = _mm256_set1_epi32(0xFF);
  const __m256i ap = _mm256_srli_epi32(p, 24), aq = _mm256_srli_epi32(q, 24);
  const __m256i s = _mm256_add_epi32(ap, aq);
  const __m256i none = _mm256_cmpeq_epi32(s, _mm256_setzero_si256());
  const __m256 den = _mm256_cvtepi32_ps(_mm256_or_si256(s, _mm256_and_si256(none, _mm256_set1_epi32(2))));
  __m256i result = _mm256_slli_epi32(_mm256_srli_epi32(s, 1), 24);
  for (int shift = 0; shift <= 16; shift += 8) {
    const __m256i cp = _mm256_and_si256(_mm256_srli_epi32(p, shift), ff);
    const __m256i cq = _mm256_and_si256(_mm256_srli_epi32(q, shift), ff);
    // Fields and alphas are below 256, so the 16-bit products are whole.
    __m256i num = _mm256_add_epi32(_mm256_mullo_epi16(cp, ap), _mm256_mullo_epi16(cq, aq));
    num = _mm256_add_epi32(num, _mm256_and_si256(none, _mm256_add_epi32(cp, cq)));
    const __m256i quot = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(num), den));
    result = _mm256_or_si256(result, _mm256_slli_epi32(quot, shift));
  }
  return result;
}

// Writes the first `count` (1..8) words of v.
inline void StorePartial8(PackedPixel* out, __m256i v, std::int32_t count) {
  if (count >= 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    return;
  }
  alignas(32) PackedPixel words[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), v);
  std::memcpy(out, words, static_cast<std::size_t>(count) * sizeof(PackedPixel));
}

// Four words by index; plain loads beat the gather instruction on the
// processors this runs on.
inline __m128i Gather4(const int* base, __m128i index) {
  alignas(16) std::int32_t at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
  return _mm_setr_epi32(base[at[0]], base[at[1]], base[at[2]], base[at[3]]);
}

inline __m128i ClampLanes(__m128i v, __m128i hi) {
  return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), hi);
}

struct PassLanes {
  __m256d cx, cy, half, c1, s1, c2, s2;
  __m128i xmax, ymax, wv;
};

// The two taps of four pixels at columns x.. x+3 of a row (dys1 = dy*sin1
// and so on, the same products for the whole row).
inline void Taps4(const PassLanes& l, const int* base, __m128i xs, __m256d dys1, __m256d dyc1,
                  __m256d dys2, __m256d dyc2, __m128i& tap1, __m128i& tap2) {
  const __m256d dx = _mm256_sub_pd(_mm256_cvtepi32_pd(xs), l.cx);
  // ((dx*c + dy*s) + cx) + 0.5 and ((dy*c - dx*s) + cy) + 0.5, per tap.
  const __m256d u1 = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, l.c1), dys1), l.cx), l.half);
  const __m256d v1 = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(dyc1, _mm256_mul_pd(dx, l.s1)), l.cy), l.half);
  const __m256d u2 = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, l.c2), dys2), l.cx), l.half);
  const __m256d v2 = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(dyc2, _mm256_mul_pd(dx, l.s2)), l.cy), l.half);
  // The truncating conversion gives -2^31 for NaN and out-of-range values,
  // as TruncToInt does; clamping then takes the edge.
  const __m128i x1 = ClampLanes(_mm256_cvttpd_epi32(u1), l.xmax);
  const __m128i y1 = ClampLanes(_mm256_cvttpd_epi32(v1), l.ymax);
  const __m128i x2 = ClampLanes(_mm256_cvttpd_epi32(u2), l.xmax);
  const __m128i y2 = ClampLanes(_mm256_cvttpd_epi32(v2), l.ymax);
  tap1 = Gather4(base, _mm_add_epi32(_mm_mullo_epi32(y1, l.wv), x1));
  tap2 = Gather4(base, _mm_add_epi32(_mm_mullo_epi32(y2, l.wv), x2));
}

}  // namespace

void AlphaWeightedMeanAvx2(const PackedPixel* p, const PackedPixel* q, PackedPixel* out,
                           std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 8) {
    const std::int32_t left = count - i < 8 ? count - i : 8;
    alignas(32) PackedPixel a[8] = {0, 0, 0, 0, 0, 0, 0, 0}, b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(a, p + i, static_cast<std::size_t>(left) * sizeof(PackedPixel));
    std::memcpy(b, q + i, static_cast<std::size_t>(left) * sizeof(PackedPixel));
    StorePartial8(out + i,
                  Combine8(_mm256_load_si256(reinterpret_cast<const __m256i*>(a)),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(b))),
                  left);
  }
}

void RotBlurLBlockAvx2(const RotBlurLPass& p, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end) {
  const std::int32_t width = p.width;
  PassLanes l;
  l.cx = _mm256_set1_pd(p.cx), l.cy = _mm256_set1_pd(p.cy), l.half = _mm256_set1_pd(0.5);
  l.c1 = _mm256_set1_pd(p.cos1), l.s1 = _mm256_set1_pd(p.sin1);
  l.c2 = _mm256_set1_pd(p.cos2), l.s2 = _mm256_set1_pd(p.sin2);
  l.xmax = _mm_set1_epi32(width - 1), l.ymax = _mm_set1_epi32(p.height - 1);
  l.wv = _mm_set1_epi32(width);
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3), four = _mm_set1_epi32(4);
  const int* base = reinterpret_cast<const int*>(in);

  std::int32_t y = begin / width;
  std::int32_t x = begin - y * width;
  std::int32_t i = begin;
  while (i < end) {
    const std::int32_t rowEnd = end - i < width - x ? end : i + (width - x);
    // dy * sin and dy * cos are the same products for the whole row.
    const __m256d dy = _mm256_set1_pd(static_cast<double>(y) - p.cy);
    const __m256d dys1 = _mm256_mul_pd(dy, l.s1), dyc1 = _mm256_mul_pd(dy, l.c1);
    const __m256d dys2 = _mm256_mul_pd(dy, l.s2), dyc2 = _mm256_mul_pd(dy, l.c2);
    for (; i < rowEnd; i += 8, x += 8) {
      // Columns past the row end give clamped taps inside the image and
      // are not stored.
      const __m128i xs = _mm_add_epi32(_mm_set1_epi32(x), lanes);
      __m128i p0, q0, p1, q1;
      Taps4(l, base, xs, dys1, dyc1, dys2, dyc2, p0, q0);
      Taps4(l, base, _mm_add_epi32(xs, four), dys1, dyc1, dys2, dyc2, p1, q1);
      StorePartial8(out + i, Combine8(_mm256_set_m128i(p1, p0), _mm256_set_m128i(q1, q0)), rowEnd - i);
    }
    i = rowEnd;
    x = 0;
    ++y;
  }
}

}  // namespace fast
}  // namespace kessrond

KESSROND_AVX2_END
#endif
