// The radial hard blur in 128-bit vectors (the x86 baseline): four pixels
// at a time as two vectors of two doubles, the segment profile included,
// the arc tangent the C library's, lane by lane.
#include "remap/fast/rad_hard_blur_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cmath>

#include "common/convert.h"
#include "remap/fast/segment_profile_sse2.h"

namespace kessrond {
namespace fast {

using sse2::Quad;

// Pixels [begin, end), which may start and stop in the middle of a row. The width must be above
// zero, since it divides begin; RadHardBlurFast returns early otherwise.
void RadHardBlurBlockSse2(const RadHardBlurCall& c, std::int32_t begin, std::int32_t end) {
  const sse2::ProfileLanes profile = sse2::MakeProfileLanes(c.seed, c.uniformity, c.curve, c.balance);
  const __m128d cx = _mm_set1_pd(c.cx), cy = _mm_set1_pd(c.cy);
  const __m128d pi = _mm_set1_pd(kPi), one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
  const __m128d count = _mm_set1_pd(c.count), strength = _mm_set1_pd(c.strength);

  std::int32_t y = begin / c.width;
  std::int32_t x = begin - y * c.width;
  for (std::int32_t i = begin; i < end; ++y, x = 0) {
    // One pass covers the rest of a row or of the block: with width 10, begin 25 and end 48 the
    // runs are 5, 10 and 8 pixels.
    const std::int32_t run = end - i < c.width - x ? end - i : c.width - x;
    const double dyScalar = y - c.cy;
    const __m128d dy = _mm_set1_pd(dyScalar);
    for (std::int32_t k = 0; k < run; k += 4) {
      const Quad dx = sse2::Offsets(x + k, cx);
      alignas(16) double dxs[4], angles[4];
      _mm_store_pd(dxs, dx.lo);
      _mm_store_pd(dxs + 2, dx.hi);
      for (int n = 0; n < 4; ++n) angles[n] = std::atan2(dyScalar, dxs[n]);
      const Quad position{_mm_mul_pd(_mm_add_pd(_mm_div_pd(_mm_load_pd(angles), pi), one), count),
                          _mm_mul_pd(_mm_add_pd(_mm_div_pd(_mm_load_pd(angles + 2), pi), one), count)};
      const Quad v = sse2::Profile4(profile, position, c.period);
      Quad sxd, syd;
      for (int h = 0; h < 2; ++h) {
        // f scales the offset from the centre: v 0.5 and strength 0.2 give 0.9, so an offset of 10
        // samples at 9. A zero v or strength keeps the offset as it is.
        const __m128d f = _mm_sub_pd(one, _mm_mul_pd(h ? v.hi : v.lo, strength));
        (h ? sxd.hi : sxd.lo) = _mm_add_pd(_mm_add_pd(_mm_mul_pd(h ? dx.hi : dx.lo, f), cx), half);
        (h ? syd.hi : syd.lo) = _mm_add_pd(_mm_add_pd(_mm_mul_pd(f, dy), cy), half);
      }
      alignas(16) std::int32_t sx[4], sy[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(sx), sse2::Trunc(sxd));
      _mm_store_si128(reinterpret_cast<__m128i*>(sy), sse2::Trunc(syd));
      // The last group of a run may be partial: a run of 10 has 2 pixels left at k = 8. The spare
      // lanes are computed but not written, as they would land in the next row or another block.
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
#endif
