// The directional hard blur over the vector layer included before this
// header (common/simd/sse2.h, avx2.h or avx512.h): kLanes pixels at a time
// (four, or eight at the AVX-512 level), the segment profile included,
// every operation in the reference kernel's order and grouping. Defines
// fast::DirHardBlurBlock<level> of remap/fast/dir_hard_blur_fast.h.
#pragma once

#include "remap/fast/profile_lanes.h"
#include "remap/fast/remap_fast.h"

KESSROND_SIMD_BEGIN

namespace kessrond::fast {

void KESSROND_SIMD_NAME(DirHardBlurBlock)(const DirHardBlurCall& c, std::int32_t begin,
                                          std::int32_t end) {
  const ProfileLanes profile = MakeProfileLanes(c.seed, c.uniformity, c.curve, c.balance);
  const Doubles hw(c.halfWidth), hh(c.halfHeight), sinT(c.sinTheta), cosT(c.cosTheta);
  const Doubles segment(c.segmentWidth), strength(c.strength), half(0.5);
  for (const RowRun run : RowRuns(c.width, begin, end)) {
    const Doubles dy(run.y - c.halfHeight);
    const Doubles dyCos = dy * cosT;
    for (std::int32_t k = 0; k < run.count; k += kLanes) {
      const Doubles dx = Columns(run.x + k) - hw;
      const Doubles d = Profiles(profile, (dx * sinT - dyCos) / segment) * strength;
      FetchNearest(c.source, c.width, c.height, ((cosT * d + dx) + hw) + half,
                   ((d * sinT + dy) + hh) + half, c.destination + run.index + k, run.count - k);
    }
  }
}

}  // namespace kessrond::fast

KESSROND_SIMD_END
