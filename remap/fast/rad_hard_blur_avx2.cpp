/*
 * Fills a range of destination pixels, each with the nearest source pixel on the line through it
 * and the centre. Offsets give angles, angles give profile values, and these scale the offsets
 * into source positions. Blocks write only their own indices, so they can run in parallel while
 * source and destination stay separate.
 */
#include "remap/fast/rad_hard_blur_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/convert.h"

// Everything defined below is built for AVX2 only; it runs only when the
// processor reports AVX2 (see common/kernel_level.cpp).
#include "common/simd_target.h"

// The shared headers stay above this line, so their inline functions are not built with AVX2 and
// then linked into baseline callers.
KESSROND_AVX2_BEGIN
#include "remap/fast/segment_profile_avx2.h"

namespace kessrond {
namespace fast {

void RadHardBlurBlockAvx2(const RadHardBlurCall& c, std::int32_t begin, std::int32_t end) {
  const ProfileLanes profile = MakeProfileLanes(c.seed, c.uniformity, c.curve, c.balance);
  const __m256d cx = _mm256_set1_pd(c.cx), cy = _mm256_set1_pd(c.cy);
  const __m256d pi = _mm256_set1_pd(kPi), one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
  const __m256d count = _mm256_set1_pd(c.count), strength = _mm256_set1_pd(c.strength);
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);

  std::int32_t y = begin / c.width;
  std::int32_t x = begin - y * c.width;
  for (std::int32_t i = begin; i < end; ++y, x = 0) {
    const std::int32_t run = end - i < c.width - x ? end - i : c.width - x;
    const double dyScalar = y - c.cy;
    const __m256d dy = _mm256_set1_pd(dyScalar);
    for (std::int32_t k = 0; k < run; k += 4) {
      const __m256d dx = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x + k), lanes)), cx);
      alignas(32) double dxs[4], angles[4];
      _mm256_store_pd(dxs, dx);
      for (int n = 0; n < 4; ++n) angles[n] = std::atan2(dyScalar, dxs[n]);
      const __m256d a = _mm256_load_pd(angles);
      // atan2 lies in -pi .. pi, so the position lies in 0 .. 2 * count: with count 8, an angle of
      // pi / 2 gives (0.5 + 1) * 8 = 12.
      const __m256d position = _mm256_mul_pd(_mm256_add_pd(_mm256_div_pd(a, pi), one), count);
      const __m256d v = Profile4(profile, position, c.period);
      const __m256d f = _mm256_sub_pd(one, _mm256_mul_pd(v, strength));
      const __m256d sxd = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, f), cx), half);
      const __m256d syd = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(f, dy), cy), half);
      alignas(16) std::int32_t sx[4], sy[4];
      // Truncation goes towards zero, so -0.7 becomes column 0; NaN and values beyond 32 bits
      // become INT32_MIN, which the test below rejects.
      _mm_store_si128(reinterpret_cast<__m128i*>(sx), _mm256_cvttpd_epi32(sxd));
      _mm_store_si128(reinterpret_cast<__m128i*>(sy), _mm256_cvttpd_epi32(syd));
      const std::int32_t here = run - k < 4 ? run - k : 4;
      for (std::int32_t n = 0; n < here; ++n) {
        const bool inside = sx[n] >= 0 && sx[n] <= c.width - 1 && sy[n] >= 0 && sy[n] <= c.height - 1;
        c.destination[i + k + n] = inside ? c.source[sy[n] * c.width + sx[n]] : 0u;
      }
    }
    i += run;
  }
}

}  // namespace fast
}  // namespace kessrond

KESSROND_AVX2_END
#endif
