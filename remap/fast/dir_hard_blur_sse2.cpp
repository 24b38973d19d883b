// The directional hard blur in 128-bit vectors (the x86 baseline): four
// pixels at a time as two vectors of two doubles, the segment profile
// included, every operation in the reference kernel's order and grouping.
#include "remap/fast/dir_hard_blur_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include "remap/fast/segment_profile_sse2.h"

namespace kessrond {
namespace fast {

using sse2::Quad;

void DirHardBlurBlockSse2(const DirHardBlurCall& c, std::int32_t begin, std::int32_t end) {
  const sse2::ProfileLanes profile = sse2::MakeProfileLanes(c.seed, c.uniformity, c.curve, c.balance);
  const __m128d hw = _mm_set1_pd(c.halfWidth), hh = _mm_set1_pd(c.halfHeight);
  const __m128d sinT = _mm_set1_pd(c.sinTheta), cosT = _mm_set1_pd(c.cosTheta);
  const __m128d segment = _mm_set1_pd(c.segmentWidth), strength = _mm_set1_pd(c.strength);
  const __m128d half = _mm_set1_pd(0.5);

  std::int32_t y = begin / c.width;
  std::int32_t x = begin - y * c.width;
  for (std::int32_t i = begin; i < end; ++y, x = 0) {
    const std::int32_t count = end - i < c.width - x ? end - i : c.width - x;
    const __m128d dy = _mm_set1_pd(y - c.halfHeight);
    const __m128d dyCos = _mm_mul_pd(dy, cosT);
    for (std::int32_t k = 0; k < count; k += 4) {
      const Quad dx = sse2::Offsets(x + k, hw);
      const Quad position{_mm_div_pd(_mm_sub_pd(_mm_mul_pd(dx.lo, sinT), dyCos), segment),
                          _mm_div_pd(_mm_sub_pd(_mm_mul_pd(dx.hi, sinT), dyCos), segment)};
      const Quad v = sse2::Profile4(profile, position);
      Quad sxd, syd;
      for (int h = 0; h < 2; ++h) {
        const __m128d d = _mm_mul_pd(h ? v.hi : v.lo, strength);
        const __m128d dxh = h ? dx.hi : dx.lo;
        (h ? sxd.hi : sxd.lo) = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(cosT, d), dxh), hw), half);
        (h ? syd.hi : syd.lo) = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(d, sinT), dy), hh), half);
      }
      alignas(16) std::int32_t sx[4], sy[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(sx), sse2::Trunc(sxd));
      _mm_store_si128(reinterpret_cast<__m128i*>(sy), sse2::Trunc(syd));
      const std::int32_t here = count - k < 4 ? count - k : 4;
      for (std::int32_t n = 0; n < here; ++n) {
        const bool inside = sx[n] >= 0 && sx[n] <= c.width - 1 && sy[n] >= 0 && sy[n] <= c.height - 1;
        c.destination[i + k + n] = inside ? c.source[sy[n] * c.width + sx[n]] : 0u;
      }
    }
    i += count;
  }
}

}  // namespace fast
}  // namespace kessrond
#endif
