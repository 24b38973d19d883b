// The radial hard blur over the vector layer included before this header
// (common/simd/sse2.h, avx2.h or avx512.h): kLanes pixels at a time (four,
// or eight at the AVX-512 level), the segment profile included, the arc
// tangent the C library's, lane by lane. Defines
// fast::RadHardBlurBlock<level> of remap/fast/rad_hard_blur_fast.h.
#pragma once

#include <cmath>

#include "remap/fast/profile_lanes.h"
#include "remap/fast/remap_fast.h"

KESSROND_SIMD_BEGIN

namespace kessrond::fast {

void KESSROND_SIMD_NAME(RadHardBlurBlock)(const RadHardBlurCall& c, std::int32_t begin,
                                          std::int32_t end) {
  const ProfileLanes profile = MakeProfileLanes(c.seed, c.uniformity, c.curve, c.balance);
  const Doubles cx(c.cx), cy(c.cy), pi(kPi), one(1.0), half(0.5), count(c.count),
      strength(c.strength);
  for (const RowRun run : RowRuns(c.width, begin, end)) {
    const double dyScalar = run.y - c.cy;
    const Doubles dy(dyScalar);
    for (std::int32_t k = 0; k < run.count; k += kLanes) {
      const Doubles dx = Columns(run.x + k) - cx;
      alignas(64) double dxs[kLanes], angles[kLanes];
      Store(dxs, dx);
      for (int n = 0; n < kLanes; ++n) angles[n] = std::atan2(dyScalar, dxs[n]);
      const Doubles position = (LoadDoubles(angles) / pi + one) * count;
      const Doubles f = one - Profiles(profile, position, c.period) * strength;
      FetchNearest(c.source, c.width, c.height, (dx * f + cx) + half, (f * dy + cy) + half,
                   c.destination + run.index + k, run.count - k);
    }
  }
}

}  // namespace kessrond::fast

KESSROND_SIMD_END
