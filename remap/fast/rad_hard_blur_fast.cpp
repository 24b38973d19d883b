#include "remap/fast/remap_fast.h"

#include "common/kernel_level.h"
#include "common/parallel_blocks.h"

namespace kessrond {

bool RadHardBlurFast(const RadHardBlurCall& c) {
  // An empty image has no pixel to visit.
  const std::int32_t n = c.width > 0 && c.height > 0 ? c.width * c.height : 0;
  return ParallelBlocksAtLevel(
      ActiveKernelLevel(), n,
      [&](std::int32_t b, std::int32_t e) { fast::RadHardBlurBlockPortable(c, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RadHardBlurBlockSse2(c, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RadHardBlurBlockAvx2(c, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RadHardBlurBlockAvx512(c, b, e); });
}

}  // namespace kessrond
