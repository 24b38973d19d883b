#include "remap/fast/rad_hard_blur_fast.h"

#include "common/kernel_level.h"
#include "common/parallel_blocks.h"

namespace kessrond {

bool RadHardBlurFast(const RadHardBlurFastCall& c) {
#if defined(__x86_64__) || defined(__i386__)
  if (ActiveKernelLevel() != KernelLevel::kAvx2) return false;
  if (c.width <= 0 || c.height <= 0) return true;  // no pixel to visit
  ParallelBlocks(c.width * c.height,
                 [&](std::int32_t b, std::int32_t e) { fast::RadHardBlurBlockAvx2(c, b, e); });
  return true;
#else
  (void)c;
  return false;
#endif
}

}  // namespace kessrond
