/*
 * Picks a block kernel by the active level and runs it in parallel over the width * height pixels;
 * a false return leaves the whole image to the caller's reference loop.
 */
#include "remap/fast/dir_hard_blur_fast.h"

#include "common/kernel_level.h"
#include "common/parallel_blocks.h"

namespace kessrond {

bool DirHardBlurFast(const DirHardBlurFastCall& c) {
#if defined(__x86_64__) || defined(__i386__)
  const KernelLevel level = ActiveKernelLevel();
  if (level == KernelLevel::kReference) return false;
  if (c.width <= 0 || c.height <= 0) return true;  // no pixel to visit
  if (level == KernelLevel::kAvx2) {
    ParallelBlocks(c.width * c.height,
                   [&](std::int32_t b, std::int32_t e) { fast::DirHardBlurBlockAvx2(c, b, e); });
  } else {
    // Any level other than kReference and kAvx2 lands here.
    ParallelBlocks(c.width * c.height,
                   [&](std::int32_t b, std::int32_t e) { fast::DirHardBlurBlockSse2(c, b, e); });
  }
  return true;
#else
  (void)c;
  // Off x86 the reference loop always does the work.
  return false;
#endif
}

}  // namespace kessrond
