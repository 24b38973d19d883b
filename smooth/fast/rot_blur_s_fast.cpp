// Picks the pass code of the bilinear rotational blur by kernel level.
#include "smooth/fast/rot_blur_s_fast.h"

#include "common/kernel_level.h"
#include "common/parallel_blocks.h"

namespace kessrond {

bool RotBlurSPassFast(const RotBlurSFastPass& pass, const PackedPixel* in, PackedPixel* out) {
#if defined(__x86_64__) || defined(__i386__)
  // One-column images take the reference path: the vector pass reads the
  // two columns of a tap as one pair of words.
  const KernelLevel level = ActiveKernelLevel();
  if (level == KernelLevel::kReference || pass.width < 2) return false;
  if (level == KernelLevel::kAvx2) {
    ParallelBlocks(pass.width * pass.height,
                   [&](std::int32_t b, std::int32_t e) { fast::RotBlurSBlockAvx2(pass, in, out, b, e); });
  } else {
    ParallelBlocks(pass.width * pass.height,
                   [&](std::int32_t b, std::int32_t e) { fast::RotBlurSBlockSse2(pass, in, out, b, e); });
  }
  return true;
#else
  (void)pass, (void)in, (void)out;
  return false;
#endif
}

}  // namespace kessrond
