// Picks the pass code of the radial blur by kernel level.
#include "smooth/fast/smooth_fast.h"

#include "common/kernel_level.h"
#include "common/parallel_blocks.h"

namespace kessrond {

// `in` and `out` must not overlap: taps read from other rows and columns, so writing in place
// would feed finished pixels back in.
bool RadBlurBlockFast(KernelLevel level, const RadBlurPass& pass, const PackedPixel* in,
                      PackedPixel* out, std::int32_t begin, std::int32_t end) {
  // The level picks a lambda by its position, so keep this order; they capture the arguments by
  // reference and must not outlive the call.
  return BlockAtLevel(
      level, begin, end,
      [&](std::int32_t b, std::int32_t e) { fast::RadBlurBlockPortable(pass, in, out, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RadBlurBlockSse2(pass, in, out, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RadBlurBlockAvx2(pass, in, out, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RadBlurBlockAvx512(pass, in, out, b, e); });
}

}  // namespace kessrond
