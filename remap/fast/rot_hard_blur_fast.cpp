#include "remap/fast/remap_fast.h"

#include <cmath>
#include <cstdint>

#include "common/kernel_level.h"
#include "common/parallel_blocks.h"

namespace kessrond {

bool RotHardBlurFast(const RotHardBlurCall& c) {
  const KernelLevel level = ActiveKernelLevel();
  if (level == KernelLevel::kReference) return false;
  if (c.width <= 0 || c.height <= 0) return true;  // no pixel to visit
  const double twice = c.cx * 2;
  if (!(std::fabs(c.cx) < 1073741824.0) || std::floor(twice) != twice) return false;
  const std::int64_t twiceInt = static_cast<std::int64_t>(twice);
  return ParallelBlocksAtLevel(
      level, c.width * c.height,
      [&](std::int32_t begin, std::int32_t end) {
        fast::RotHardBlurBlockPortable(c, twiceInt, begin, end);
      },
      [&](std::int32_t begin, std::int32_t end) {
        fast::RotHardBlurBlockSse2(c, twiceInt, begin, end);
      },
      [&](std::int32_t begin, std::int32_t end) {
        fast::RotHardBlurBlockAvx2(c, twiceInt, begin, end);
      },
      [&](std::int32_t begin, std::int32_t end) {
        fast::RotHardBlurBlockAvx512(c, twiceInt, begin, end);
      });
}

}  // namespace kessrond
