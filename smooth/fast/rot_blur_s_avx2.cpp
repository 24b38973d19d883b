// The bilinear rotational blur pass in 256-bit vectors: four pixels at a
// time, each lane doing exactly the double operations of the reference
// kernel (smooth/rot_blur_s.cpp) in the same order.
#include "smooth/fast/rot_blur_s_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/convert.h"
#include "common/pixel.h"

// Everything defined below is built for AVX2 only; it runs only when the
// processor reports AVX2 (see common/kernel_level.cpp).
#pragma GCC push_options
#pragma GCC target("avx2")
#include "smooth/fast/avx2_lanes.h"

namespace kessrond {
namespace fast {
namespace {

struct Tap {
  __m128i sample[4];  // S00, S10, S11, S01 of the four pixels
  __m256d weight[4];
};

// floor, the truncating conversion (-2^31 for NaN and out-of-range values,
// as TruncToInt gives), the fraction from the unclamped position, then the
// clamped neighbours and the four weights.
inline Tap Bilinear(const int* base, __m256d u, __m256d v, __m128i wv, __m128i xmax, __m128i ymax) {
  const __m128i ix = _mm256_cvttpd_epi32(_mm256_round_pd(u, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  const __m128i iy = _mm256_cvttpd_epi32(_mm256_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  const __m256d fx = _mm256_sub_pd(u, _mm256_cvtepi32_pd(ix));
  const __m256d fy = _mm256_sub_pd(v, _mm256_cvtepi32_pd(iy));
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  const __m128i x0 = ClampLanes(ix, zero, xmax);
  const __m128i y0 = ClampLanes(iy, zero, ymax);
  const __m128i x1 = ClampLanes(_mm_add_epi32(x0, one), zero, xmax);
  const __m128i y1 = ClampLanes(_mm_add_epi32(y0, one), zero, ymax);
  const __m128i r0 = _mm_mullo_epi32(y0, wv), r1 = _mm_mullo_epi32(y1, wv);
  const __m256d fxy = _mm256_mul_pd(fx, fy);
  Tap t;
  t.sample[0] = Gather4(base, _mm_add_epi32(r0, x0));
  t.sample[1] = Gather4(base, _mm_add_epi32(r0, x1));
  t.sample[2] = Gather4(base, _mm_add_epi32(r1, x1));
  t.sample[3] = Gather4(base, _mm_add_epi32(r1, x0));
  t.weight[0] = _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), fx), fy), fxy);
  t.weight[1] = _mm256_sub_pd(fx, fxy);
  t.weight[2] = fxy;
  t.weight[3] = _mm256_sub_pd(fy, fxy);
  return t;
}

// The running sums over the eight weighted samples, left to right: the
// alpha total, sum w*c (used where the total is 0) and sum (w*c)*alpha.
struct Sums {
  __m256d total, plain[3], weighted[3];
};

inline void Add(Sums& s, __m128i sample, __m256d w, bool first) {
  const __m256d alpha = FieldAsDouble(sample, 24);
  const __m256d aw = _mm256_mul_pd(alpha, w);
  s.total = first ? aw : _mm256_add_pd(s.total, aw);
  for (int c = 0; c < 3; ++c) {
    const __m256d wc = _mm256_mul_pd(w, FieldAsDouble(sample, 16 - 8 * c));
    const __m256d wca = _mm256_mul_pd(wc, alpha);
    s.plain[c] = first ? wc : _mm256_add_pd(s.plain[c], wc);
    s.weighted[c] = first ? wca : _mm256_add_pd(s.weighted[c], wca);
  }
}

}  // namespace

void RotBlurSBlockAvx2(const RotBlurSFastPass& p, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end) {
  const int* base = reinterpret_cast<const int*>(in);
  const __m256d cx = _mm256_set1_pd(p.cx), cy = _mm256_set1_pd(p.cy);
  const __m256d c1 = _mm256_set1_pd(p.c1), s1 = _mm256_set1_pd(p.s1);
  const __m256d c2 = _mm256_set1_pd(p.c2), s2 = _mm256_set1_pd(p.s2);
  const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
  const __m128i wv = _mm_set1_epi32(p.width), xmax = _mm_set1_epi32(p.width - 1);
  const __m128i ymax = _mm_set1_epi32(p.height - 1), lanes = _mm_setr_epi32(0, 1, 2, 3);

  ForEachRowRun(p.width, begin, end, [&](std::int32_t y, std::int32_t x, std::int32_t i, std::int32_t count) {
    const __m256d dy = _mm256_set1_pd(static_cast<double>(y) - p.cy);
    const __m256d s1dy = _mm256_mul_pd(s1, dy), c1dy = _mm256_mul_pd(c1, dy);
    const __m256d s2dy = _mm256_mul_pd(s2, dy), c2dy = _mm256_mul_pd(c2, dy);
    for (std::int32_t k = 0; k < count; k += 4) {
      const __m256d dx = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x + k), lanes)), cx);
      // (c*dx + s*dy) + cx and (c*dy - s*dx) + cy, per tap.
      const __m256d u1 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c1, dx), s1dy), cx);
      const __m256d v1 = _mm256_add_pd(_mm256_sub_pd(c1dy, _mm256_mul_pd(s1, dx)), cy);
      const __m256d u2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c2, dx), s2dy), cx);
      const __m256d v2 = _mm256_add_pd(_mm256_sub_pd(c2dy, _mm256_mul_pd(s2, dx)), cy);
      const Tap t1 = Bilinear(base, u1, v1, wv, xmax, ymax);
      const Tap t2 = Bilinear(base, u2, v2, wv, xmax, ymax);
      Sums s{};
      for (int n = 0; n < 4; ++n) Add(s, t1.sample[n], t1.weight[n], n == 0);
      for (int n = 0; n < 4; ++n) Add(s, t2.sample[n], t2.weight[n], false);
      // Where the total is 0 (either zero): alpha 0 and half the plain sums;
      // elsewhere (NaN included) alpha 0.5 * total and the weighted sums
      // over the total.
      const __m256d none = _mm256_cmp_pd(s.total, zero, _CMP_EQ_OQ);
      const __m256d alpha = _mm256_blendv_pd(_mm256_mul_pd(half, s.total), zero, none);
      __m128i field[3];
      for (int c = 0; c < 3; ++c) {
        const __m256d v = _mm256_blendv_pd(_mm256_div_pd(s.weighted[c], s.total),
                                           _mm256_mul_pd(half, s.plain[c]), none);
        field[c] = TruncatedFields(v);
      }
      StorePartial(out + i + k, PackFields(TruncatedFields(alpha), field[0], field[1], field[2]),
                   count - k);
    }
  });
}

}  // namespace fast
}  // namespace kessrond

#pragma GCC pop_options
#endif
