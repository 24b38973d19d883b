/*
 * Splits the picture into parallel blocks of pixel indices for the vector kernel of the level in
 * force; false means no pixel was written and the reference kernel is still needed.
 */
#include "remap/fast/rad_hard_blur_fast.h"

#include "common/kernel_level.h"
#include "common/parallel_blocks.h"

namespace kessrond {

bool RadHardBlurFast(const RadHardBlurFastCall& c) {
#if defined(__x86_64__) || defined(__i386__)
  const KernelLevel level = ActiveKernelLevel();
  if (level == KernelLevel::kReference) return false;
  // This must come before the blocks, which divide by the width.
  if (c.width <= 0 || c.height <= 0) return true;  // no pixel to visit
  if (level == KernelLevel::kAvx2) {
    ParallelBlocks(c.width * c.height,
                   [&](std::int32_t b, std::int32_t e) { fast::RadHardBlurBlockAvx2(c, b, e); });
  } else {
    ParallelBlocks(c.width * c.height,
                   [&](std::int32_t b, std::int32_t e) { fast::RadHardBlurBlockSse2(c, b, e); });
  }
  return true;
#else
  (void)c;
  return false;
#endif
}

}  // namespace kessrond
