// Picks the pass code of the radial blur by kernel level.
#include "smooth/fast/rad_blur_fast.h"

#include "common/kernel_level.h"
#include "common/parallel_blocks.h"

namespace kessrond {

bool RadBlurPassFast(const RadBlurFastPass& pass, const PackedPixel* in, PackedPixel* out) {
#if defined(__x86_64__) || defined(__i386__)
  const KernelLevel level = ActiveKernelLevel();
  if (level == KernelLevel::kReference) return false;
  if (level == KernelLevel::kAvx2) {
    ParallelBlocks(pass.width * pass.height,
                   [&](std::int32_t b, std::int32_t e) { fast::RadBlurBlockAvx2(pass, in, out, b, e); });
  } else {
    ParallelBlocks(pass.width * pass.height,
                   [&](std::int32_t b, std::int32_t e) { fast::RadBlurBlockSse2(pass, in, out, b, e); });
  }
  return true;
#else
  (void)pass, (void)in, (void)out;
  return false;
#endif
}

}  // namespace kessrond
