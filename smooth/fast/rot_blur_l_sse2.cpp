// The nearest-sample rotational blur pass in 128-bit vectors (the x86-64
// baseline): four pixels at a time, the tap coordinates in two double lanes
// per vector, the taps read one by one, and the two taps combined one pixel
// per 32-bit lane.
#include "smooth/fast/rot_blur_l_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include <cstring>

#include "smooth/fast/sse2_lanes.h"

namespace kessrond {
namespace fast {
namespace {

// Four pixel pairs, one pixel per 32-bit lane, a field at a time: the same
// exact floor as the 256-bit combine (smooth/fast/rot_blur_l_avx2.cpp
// explains why it is one).
inline __m128i Combine4(__m128i p, __m128i q) {
  const __m128i ff = _mm_set1_epi32(0xFF);
  const __m128i ap = _mm_srli_epi32(p, 24), aq = _mm_srli_epi32(q, 24);
  const __m128i s = _mm_add_epi32(ap, aq);
  const __m128i none = _mm_cmpeq_epi32(s, _mm_setzero_si128());
  const __m128 den = _mm_cvtepi32_ps(_mm_or_si128(s, _mm_and_si128(none, _mm_set1_epi32(2))));
  __m128i result = _mm_slli_epi32(_mm_srli_epi32(s, 1), 24);
  for (int shift = 0; shift <= 16; shift += 8) {
    const __m128i cp = _mm_and_si128(_mm_srli_epi32(p, shift), ff);
    const __m128i cq = _mm_and_si128(_mm_srli_epi32(q, shift), ff);
    // Fields and alphas are below 256, so the 16-bit products are whole.
    __m128i num = _mm_add_epi32(_mm_mullo_epi16(cp, ap), _mm_mullo_epi16(cq, aq));
    num = _mm_add_epi32(num, _mm_and_si128(none, _mm_add_epi32(cp, cq)));
    const __m128i quot = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(num), den));
    result = _mm_or_si128(result, _mm_slli_epi32(quot, shift));
  }
  return result;
}

// Four tap columns (rows) from two vectors of two coordinates, truncated
// and clamped to 0..max.
inline __m128i TapIndex(__m128d lo, __m128d hi, __m128i max) {
  return sse2::Clamp(sse2::Trunc({lo, hi}), _mm_setzero_si128(), max);
}

}  // namespace

void AlphaWeightedMeanSse2(const PackedPixel* p, const PackedPixel* q, PackedPixel* out,
                           std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 4) {
    const std::int32_t left = count - i < 4 ? count - i : 4;
    alignas(16) PackedPixel a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
    std::memcpy(a, p + i, static_cast<std::size_t>(left) * sizeof(PackedPixel));
    std::memcpy(b, q + i, static_cast<std::size_t>(left) * sizeof(PackedPixel));
    sse2::StorePartial(out + i,
                       Combine4(_mm_load_si128(reinterpret_cast<const __m128i*>(a)),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(b))),
                       left);
  }
}

void RotBlurLBlockSse2(const RotBlurLPass& p, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end) {
  const std::int32_t width = p.width;
  const __m128d cx = _mm_set1_pd(p.cx), cy = _mm_set1_pd(p.cy), half = _mm_set1_pd(0.5);
  const __m128d c1 = _mm_set1_pd(p.cos1), s1 = _mm_set1_pd(p.sin1);
  const __m128d c2 = _mm_set1_pd(p.cos2), s2 = _mm_set1_pd(p.sin2);
  const __m128i xmax = _mm_set1_epi32(width - 1), ymax = _mm_set1_epi32(p.height - 1);
  const __m128d two = _mm_set1_pd(2.0), one = _mm_setr_pd(0.0, 1.0);

  std::int32_t y = begin / width;
  std::int32_t x = begin - y * width;
  std::int32_t i = begin;
  while (i < end) {
    const std::int32_t rowEnd = end - i < width - x ? end : i + (width - x);
    const __m128d dy = _mm_set1_pd(static_cast<double>(y) - p.cy);
    const __m128d dys1 = _mm_mul_pd(dy, s1), dyc1 = _mm_mul_pd(dy, c1);
    const __m128d dys2 = _mm_mul_pd(dy, s2), dyc2 = _mm_mul_pd(dy, c2);
    const std::int32_t rowWidth = width;
    for (; i < rowEnd; i += 4, x += 4) {
      // x, x+1 and x+2, x+3 are whole numbers: their sums are exact.
      const __m128d xlo = _mm_add_pd(_mm_set1_pd(static_cast<double>(x)), one);
      const __m128d dxlo = _mm_sub_pd(xlo, cx), dxhi = _mm_sub_pd(_mm_add_pd(xlo, two), cx);
#define KESSROND_U(dx, c, dys) _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, c), dys), cx), half)
#define KESSROND_V(dx, s, dyc) _mm_add_pd(_mm_add_pd(_mm_sub_pd(dyc, _mm_mul_pd(dx, s)), cy), half)
      const __m128i x1 = TapIndex(KESSROND_U(dxlo, c1, dys1), KESSROND_U(dxhi, c1, dys1), xmax);
      const __m128i y1 = TapIndex(KESSROND_V(dxlo, s1, dyc1), KESSROND_V(dxhi, s1, dyc1), ymax);
      const __m128i x2 = TapIndex(KESSROND_U(dxlo, c2, dys2), KESSROND_U(dxhi, c2, dys2), xmax);
      const __m128i y2 = TapIndex(KESSROND_V(dxlo, s2, dyc2), KESSROND_V(dxhi, s2, dyc2), ymax);
#undef KESSROND_U
#undef KESSROND_V
      alignas(16) std::int32_t cx1[4], cy1[4], cx2[4], cy2[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(cx1), x1);
      _mm_store_si128(reinterpret_cast<__m128i*>(cy1), y1);
      _mm_store_si128(reinterpret_cast<__m128i*>(cx2), x2);
      _mm_store_si128(reinterpret_cast<__m128i*>(cy2), y2);
      alignas(16) PackedPixel t1[4], t2[4];
      for (int k = 0; k < 4; ++k) {
        t1[k] = in[cy1[k] * rowWidth + cx1[k]];
        t2[k] = in[cy2[k] * rowWidth + cx2[k]];
      }
      sse2::StorePartial(out + i,
                         Combine4(_mm_load_si128(reinterpret_cast<const __m128i*>(t1)),
                                  _mm_load_si128(reinterpret_cast<const __m128i*>(t2))),
                         rowEnd - i);
    }
    i = rowEnd;
    x = 0;
    ++y;
  }
}

}  // namespace fast
}  // namespace kessrond
#endif
