// Picks the pass code of the bilinear rotational blur by kernel level.
#include "smooth/fast/smooth_fast.h"

#include "common/kernel_level.h"
#include "common/parallel_blocks.h"

namespace kessrond {

bool RotBlurSBlockFast(KernelLevel level, const RotBlurSPass& pass, const PackedPixel* in,
                       PackedPixel* out, std::int32_t begin, std::int32_t end) {
  // One-column images take the reference path: the vector pass reads the
  // two columns of a tap as one pair of words.
  if (pass.width < 2) return false;
  return BlockAtLevel(
      level, begin, end,
      [&](std::int32_t b, std::int32_t e) { fast::RotBlurSBlockPortable(pass, in, out, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RotBlurSBlockSse2(pass, in, out, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RotBlurSBlockAvx2(pass, in, out, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RotBlurSBlockAvx512(pass, in, out, b, e); });
}

}  // namespace kessrond
