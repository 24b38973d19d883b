// The fast rotational hard blur over the vector layer included before this
// header (common/simd/sse2.h, avx2.h or avx512.h): the distances, profile
// values and turns of kLanes columns at a time in lanes, the sine and
// cosine lane by lane, each column written together with its mirror column
// (the column at the same distance from the centre) where that is in the
// same run.
// Defines fast::RotHardBlurBlock<level> of remap/fast/rot_hard_blur_fast.h.
#pragma once

#include <cmath>

#include "remap/fast/profile_lanes.h"
#include "remap/fast/remap_fast.h"
#include "remap/rot_hard_blur.h"

KESSROND_SIMD_BEGIN

namespace kessrond::fast {
namespace {

// Up to kLanes columns of one row whose turns are formed together; each is
// written with its mirror column where that is in the same run.
struct Batch {
  std::int32_t column[kLanes], mirror[kLanes];  // mirror -1: none
  int size = 0;
};

void Flush(const RotHardBlurCall& c, const ProfileLanes& profile, Batch& b, double dy,
           const RowRun& run) {
  if (b.size == 0) return;
  alignas(64) double dxs[kLanes] = {}, thetas[kLanes];
  for (int n = 0; n < b.size; ++n) dxs[n] = b.column[n] - c.cx;
  const Doubles dx = LoadDoubles(dxs), dyv(dy);
  // r = sqrt(dx*dx + dy*dy), position = (r * 1/radius) * count, theta = v * thetaMax.
  const Doubles r = Sqrt(dx * dx + dyv * dyv);
  const Doubles position = (r * Doubles(c.inverseRadius)) * Doubles(c.count);
  Store(thetas, Profiles(profile, position) * Doubles(c.thetaMax));
  for (int n = 0; n < b.size; ++n) {
    const double s = std::sin(thetas[n]), co = std::cos(thetas[n]);
    rot_hard::Write(c, run.index + (b.column[n] - run.x), dxs[n], dy, s, co);
    if (b.mirror[n] >= 0) {
      // mirror - cx is exactly -dx: both are multiples of one half below 2^31.
      rot_hard::Write(c, run.index + (b.mirror[n] - run.x), b.mirror[n] - c.cx, dy, s, co);
    }
  }
  b.size = 0;
}

}  // namespace

void KESSROND_SIMD_NAME(RotHardBlurBlock)(const RotHardBlurCall& c, std::int64_t twice,
                                          std::int32_t begin, std::int32_t end) {
  const ProfileLanes profile = MakeProfileLanes(c.seed, c.uniformity, c.curve, c.balance);
  for (const RowRun run : RowRuns(c.width, begin, end)) {
    const double dy = run.y - c.cy;
    Batch b;
    for (std::int32_t x = run.x; x < run.x + run.count; ++x) {
      const std::int32_t mirror = MirrorInRun(twice, x, run.x, run.x + run.count);
      if (mirror == kWrittenWithMirror) continue;
      b.column[b.size] = x;
      b.mirror[b.size] = mirror;
      if (++b.size == kLanes) Flush(c, profile, b, dy, run);
    }
    Flush(c, profile, b, dy, run);
  }
}

}  // namespace kessrond::fast

KESSROND_SIMD_END
