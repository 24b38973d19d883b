// Picks the pass code of the radial blur by kernel level.
#include "smooth/fast/rad_blur_fast.h"

#include "common/kernel_level.h"
#include "common/parallel_blocks.h"

namespace kessrond {

bool RadBlurPassFast(const RadBlurPass& pass, const PackedPixel* in, PackedPixel* out) {
  return ParallelBlocksAtLevel(
      ActiveKernelLevel(), pass.width * pass.height,
      [&](std::int32_t b, std::int32_t e) { fast::RadBlurBlockSse2(pass, in, out, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RadBlurBlockAvx2(pass, in, out, b, e); });
}

}  // namespace kessrond
