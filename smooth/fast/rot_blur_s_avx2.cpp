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
#include "common/simd_target.h"

KESSROND_AVX2_BEGIN
#include "smooth/fast/avx2_lanes.h"

namespace kessrond {
namespace fast {
namespace {

struct Tap {
  __m128i sample[4];  // S00, S10, S11, S01 of the four pixels
  __m256d weight[4];
};

// Eight words from each of four addresses, as two vectors: the first and
// the second word of each pair.
inline void LoadPairs(const int* base, __m128i index, __m128i& first, __m128i& second) {
  alignas(16) std::int32_t at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
  const __m128i lo = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[0])),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[1])));
  const __m128i hi = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[2])),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[3])));
  first = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
  second = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1)));
}

// floor, the truncating conversion (-2^31 for NaN and out-of-range values,
// as TruncToInt gives), the fraction from the unclamped position, then the
// clamped neighbours and the four weights. The two columns x0 and x1 are
// read as one pair of words starting at min(x0, W - 2), which needs W >= 2:
// at x0 = W - 1 (x1 = x0 there) both samples are the pair's second word.
inline Tap Bilinear(const int* base, __m256d u, __m256d v, __m128i wv, __m128i xmax, __m128i ymax) {
  const __m128i ix = _mm256_cvttpd_epi32(_mm256_round_pd(u, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  const __m128i iy = _mm256_cvttpd_epi32(_mm256_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  const __m256d fx = _mm256_sub_pd(u, _mm256_cvtepi32_pd(ix));
  const __m256d fy = _mm256_sub_pd(v, _mm256_cvtepi32_pd(iy));
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  const __m128i x0 = ClampLanes(ix, zero, xmax);
  const __m128i y0 = ClampLanes(iy, zero, ymax);
  const __m128i y1 = ClampLanes(_mm_add_epi32(y0, one), zero, ymax);
  const __m128i edge = _mm_cmpeq_epi32(x0, xmax);
  const __m128i xp = _mm_min_epi32(x0, _mm_sub_epi32(xmax, one));
  const __m128i r0 = _mm_mullo_epi32(y0, wv), r1 = _mm_mullo_epi32(y1, wv);
  __m128i first, second;
  Tap t;
  LoadPairs(base, _mm_add_epi32(r0, xp), first, second);
  t.sample[0] = _mm_blendv_epi8(first, second, edge);
  t.sample[1] = second;
  LoadPairs(base, _mm_add_epi32(r1, xp), first, second);
  t.sample[2] = second;
  t.sample[3] = _mm_blendv_epi8(first, second, edge);
  const __m256d fxy = _mm256_mul_pd(fx, fy);
  t.weight[0] = _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), fx), fy), fxy);
  t.weight[1] = _mm256_sub_pd(fx, fxy);
  t.weight[2] = fxy;
  t.weight[3] = _mm256_sub_pd(fy, fxy);
  return t;
}

// The running sums over the eight weighted samples, left to right: the
// alpha total and sum (w*c)*alpha per colour.
struct Sums {
  __m256d total, weighted[3];
};

inline void Add(Sums& s, __m128i sample, __m256d w, bool first) {
  const __m256d alpha = FieldAsDouble(sample, 24);
  const __m256d aw = _mm256_mul_pd(alpha, w);
  s.total = first ? aw : _mm256_add_pd(s.total, aw);
  for (int c = 0; c < 3; ++c) {
    const __m256d wca = _mm256_mul_pd(_mm256_mul_pd(w, FieldAsDouble(sample, 16 - 8 * c)), alpha);
    s.weighted[c] = first ? wca : _mm256_add_pd(s.weighted[c], wca);
  }
}

// sum w*c of one colour over the eight samples, left to right: only needed
// where the alpha total is 0.
inline __m256d PlainSum(const Tap& t1, const Tap& t2, int shift) {
  __m256d sum = _mm256_mul_pd(t1.weight[0], FieldAsDouble(t1.sample[0], shift));
  for (int n = 1; n < 4; ++n) sum = _mm256_add_pd(sum, _mm256_mul_pd(t1.weight[n], FieldAsDouble(t1.sample[n], shift)));
  for (int n = 0; n < 4; ++n) sum = _mm256_add_pd(sum, _mm256_mul_pd(t2.weight[n], FieldAsDouble(t2.sample[n], shift)));
  return sum;
}

}  // namespace

void RotBlurSBlockAvx2(const RotBlurSPass& p, const PackedPixel* in, PackedPixel* out,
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
      const bool anyNone = _mm256_movemask_pd(none) != 0;
      __m128i field[3];
      for (int c = 0; c < 3; ++c) {
        __m256d v = _mm256_div_pd(s.weighted[c], s.total);
        if (anyNone) v = _mm256_blendv_pd(v, _mm256_mul_pd(half, PlainSum(t1, t2, 16 - 8 * c)), none);
        field[c] = TruncatedFields(v);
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
