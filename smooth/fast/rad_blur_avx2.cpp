// The radial blur pass in 256-bit vectors: four pixels at a time, each lane
// doing exactly the double operations of the reference kernel
// (smooth/rad_blur.cpp) in the same order. The row coordinates of both taps
// depend on y alone and are formed once per row.
#include "smooth/fast/rad_blur_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/convert.h"
#include "common/pixel.h"

// Everything defined below is built for AVX2 only; it runs only when the
// processor reports AVX2 (see common/kernel_level.cpp).
#include "common/simd_target.h"

KESSROND_AVX2_BEGIN
#include "smooth/fast/avx2_lanes.h"

namespace kessrond {
namespace fast {

void RadBlurBlockAvx2(const RadBlurPass& p, const PackedPixel* in, PackedPixel* out,
                      std::int32_t begin, std::int32_t end) {
  const int* base = reinterpret_cast<const int*>(in);
  const double sign = p.sign;
  const __m256d cx = _mm256_set1_pd(p.cx), half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
  const __m256d s = _mm256_set1_pd(p.s), q = _mm256_set1_pd(p.q), sum = _mm256_set1_pd(p.sum);
  const __m256d sg = _mm256_set1_pd(sign);
  const __m128i izero = _mm_setzero_si128();
  const __m128i xmax = _mm_set1_epi32(p.width - 1), lanes = _mm_setr_epi32(0, 1, 2, 3);

  ForEachRowRun(p.width, begin, end, [&](std::int32_t y, std::int32_t x, std::int32_t i, std::int32_t count) {
    const double dy = static_cast<double>(y) - p.cy;
    // Rows of tap 1 and tap 2, as the reference kernel rounds and clamps them.
    const std::int32_t y1 = Clamp(TruncToInt(((p.s * dy) * sign + p.cy) + 0.5), 0, p.height - 1);
    const std::int32_t y2 = Clamp(TruncToInt((dy * p.q + p.cy) + 0.5), 0, p.height - 1);
    const int* row1 = base + static_cast<std::ptrdiff_t>(y1) * p.width;
    const int* row2 = base + static_cast<std::ptrdiff_t>(y2) * p.width;
    for (std::int32_t k = 0; k < count; k += 4) {
      const __m256d dx = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x + k), lanes)), cx);
      const __m256d u1 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(s, dx), sg), cx), half);
      const __m256d u2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, q), cx), half);
      const __m128i x1 = ClampLanes(_mm256_cvttpd_epi32(u1), izero, xmax);
      const __m128i x2 = ClampLanes(_mm256_cvttpd_epi32(u2), izero, xmax);
      const __m128i t1 = Gather4(row1, x1), t2 = Gather4(row2, x2);
      const __m256d a1 = FieldAsDouble(t1, 24), a2 = FieldAsDouble(t2, 24);
      const __m256d d = _mm256_add_pd(_mm256_mul_pd(q, a2), _mm256_mul_pd(s, a1));
      // d == 0 (either zero): the factor-weighted colours over q + s and
      // alpha 0; elsewhere (NaN included) alpha- and factor-weighted colours
      // over d and alpha d / (q + s).
      const __m256d none = _mm256_cmp_pd(d, zero, _CMP_EQ_OQ);
      const __m256d den = _mm256_blendv_pd(d, sum, none);
      const __m256d alpha = _mm256_blendv_pd(_mm256_div_pd(d, sum), zero, none);
      __m128i field[3];
      for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const __m256d c2q = _mm256_mul_pd(FieldAsDouble(t2, shift), q);
        const __m256d c1s = _mm256_mul_pd(FieldAsDouble(t1, shift), s);
        const __m256d weighted = _mm256_add_pd(_mm256_mul_pd(c2q, a2), _mm256_mul_pd(c1s, a1));
        const __m256d plain = _mm256_add_pd(c2q, c1s);
        field[c] = TruncatedFields(_mm256_div_pd(_mm256_blendv_pd(weighted, plain, none), den));
      }
      StorePartial(out + i + k, PackFields(TruncatedFields(alpha), field[0], field[1], field[2]),
                   count - k);
    }
  });
}

}  // namespace fast
}  // namespace kessrond

KESSROND_AVX2_END
#endif
