// The radial blur pass in 128-bit vectors (the x86 baseline): four pixels
// at a time as two vectors of two doubles, each lane doing exactly the
// double operations of the reference kernel (smooth/rad_blur.cpp).
#include "smooth/fast/rad_blur_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cstddef>

#include "common/convert.h"
#include "smooth/fast/sse2_lanes.h"

namespace kessrond {
namespace fast {

using sse2::Quad;

void RadBlurBlockSse2(const RadBlurPass& p, const PackedPixel* in, PackedPixel* out,
                      std::int32_t begin, std::int32_t end) {
  const double sign = p.sign;
  const __m128d cx = _mm_set1_pd(p.cx), half = _mm_set1_pd(0.5), zero = _mm_setzero_pd();
  const __m128d s = _mm_set1_pd(p.s), q = _mm_set1_pd(p.q), sum = _mm_set1_pd(p.sum);
  const __m128d sg = _mm_set1_pd(sign);
  const __m128i izero = _mm_setzero_si128(), xmax = _mm_set1_epi32(p.width - 1);

  std::int32_t y = begin / p.width;
  std::int32_t x = begin - y * p.width;
  for (std::int32_t i = begin; i < end; ++y, x = 0) {
    const std::int32_t count = end - i < p.width - x ? end - i : p.width - x;
    const double dy = static_cast<double>(y) - p.cy;
    const std::int32_t y1 = Clamp(TruncToInt(((p.s * dy) * sign + p.cy) + 0.5), 0, p.height - 1);
    const std::int32_t y2 = Clamp(TruncToInt((dy * p.q + p.cy) + 0.5), 0, p.height - 1);
    const PackedPixel* row1 = in + static_cast<std::ptrdiff_t>(y1) * p.width;
    const PackedPixel* row2 = in + static_cast<std::ptrdiff_t>(y2) * p.width;
    for (std::int32_t k = 0; k < count; k += 4) {
      const Quad dx = sse2::Offsets(x + k, cx);
      const Quad u1{_mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(s, dx.lo), sg), cx), half),
                    _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(s, dx.hi), sg), cx), half)};
      const Quad u2{_mm_add_pd(_mm_add_pd(_mm_mul_pd(dx.lo, q), cx), half),
                    _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx.hi, q), cx), half)};
      alignas(16) std::int32_t c1[4], c2[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(c1), sse2::Clamp(sse2::Trunc(u1), izero, xmax));
      _mm_store_si128(reinterpret_cast<__m128i*>(c2), sse2::Clamp(sse2::Trunc(u2), izero, xmax));
      const __m128i t1 = sse2::Load4(row1, c1), t2 = sse2::Load4(row2, c2);
      const Quad a1 = sse2::Field(t1, 24), a2 = sse2::Field(t2, 24);
      Quad alpha{}, den{}, none{};
      Quad num[3]{};
      // The two halves (pixels 0-1 and 2-3), each exactly as one pixel of
      // the reference kernel: d == 0 (either zero) takes the factor-weighted
      // colours over q + s and alpha 0.
      for (int h = 0; h < 2; ++h) {
        const __m128d al1 = h ? a1.hi : a1.lo, al2 = h ? a2.hi : a2.lo;
        const __m128d d = _mm_add_pd(_mm_mul_pd(q, al2), _mm_mul_pd(s, al1));
        const __m128d z = _mm_cmpeq_pd(d, zero);
        (h ? none.hi : none.lo) = z;
        (h ? den.hi : den.lo) = sse2::Select(d, sum, z);
        (h ? alpha.hi : alpha.lo) = sse2::Select(_mm_div_pd(d, sum), zero, z);
      }
      for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const Quad f1 = sse2::Field(t1, shift), f2 = sse2::Field(t2, shift);
        for (int h = 0; h < 2; ++h) {
          const __m128d c2q = _mm_mul_pd(h ? f2.hi : f2.lo, q);
          const __m128d c1s = _mm_mul_pd(h ? f1.hi : f1.lo, s);
          const __m128d weighted = _mm_add_pd(_mm_mul_pd(c2q, h ? a2.hi : a2.lo), _mm_mul_pd(c1s, h ? a1.hi : a1.lo));
          const __m128d plain = _mm_add_pd(c2q, c1s);
          (h ? num[c].hi : num[c].lo) =
              _mm_div_pd(sse2::Select(weighted, plain, h ? none.hi : none.lo), h ? den.hi : den.lo);
        }
      }
      sse2::StorePartial(out + i + k,
                         sse2::PackFields(sse2::TruncatedFields(alpha), sse2::TruncatedFields(num[0]),
                                          sse2::TruncatedFields(num[1]), sse2::TruncatedFields(num[2])),
                         count - k);
    }
    i += count;
  }
}

}  // namespace fast
}  // namespace kessrond
#endif
