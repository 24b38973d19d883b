#include "remap/fast/rot_hard_blur_fast.h"

#include <cmath>
#include <cstdint>

#include "common/convert.h"
#include "common/kernel_level.h"
#include "common/parallel_blocks.h"
#include "remap/segment_profile.h"

namespace kessrond {
namespace {

using rot_hard::Write;

// Columns [xa, xb) of row y, the first at index i0. `twice` is 2 cx.
void RowRun(const RotHardBlurCall& c, std::int64_t twice, std::int32_t y, std::int32_t xa,
            std::int32_t xb, std::int32_t i0) {
  const double dy = y - c.cy;
  for (std::int32_t x = xa; x < xb; ++x) {
    const std::int64_t mirror = twice - x;  // the column with the same distance
    const bool paired = mirror >= xa && mirror < xb;
    if (paired && mirror < x) continue;  // written together with its mirror
    const double dx = x - c.cx;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double position = (r * c.inverseRadius) * c.count;
    const double v = SegmentProfile(-1, c.seed, position, c.uniformity, c.curve, c.balance);
    const double theta = v * c.thetaMax;
    const double s = std::sin(theta), co = std::cos(theta);
    Write(c, i0 + (x - xa), dx, dy, s, co);
    if (paired && mirror > x) {
      const std::int32_t mx = static_cast<std::int32_t>(mirror);
      // mx - cx is exactly -dx: both are multiples of one half below 2^31.
      Write(c, i0 + (mx - xa), mx - c.cx, dy, s, co);
    }
  }
}

}  // namespace

bool RotHardBlurFast(const RotHardBlurCall& c) {
  const KernelLevel level = ActiveKernelLevel();
  if (level == KernelLevel::kReference) return false;
  if (c.width <= 0 || c.height <= 0) return true;  // no pixel to visit
  const double twice = c.cx * 2;
  if (!(std::fabs(c.cx) < 1073741824.0) || std::floor(twice) != twice) return false;
  const std::int64_t twiceInt = static_cast<std::int64_t>(twice);
  // At the SSE2 level the paired scalar rows; the AVX2 block otherwise.
  return ParallelBlocksAtLevel(
      level, c.width * c.height,
      [&](std::int32_t begin, std::int32_t end) {
        std::int32_t y = begin / c.width;
        std::int32_t x = begin - y * c.width;
        for (std::int32_t i = begin; i < end; ++y, x = 0) {
          const std::int32_t count = end - i < c.width - x ? end - i : c.width - x;
          RowRun(c, twiceInt, y, x, x + count, i);
          i += count;
        }
      },
      [&](std::int32_t begin, std::int32_t end) { fast::RotHardBlurBlockAvx2(c, twiceInt, begin, end); });
}

}  // namespace kessrond
