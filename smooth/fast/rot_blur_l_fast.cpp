// Picks the pass code of the nearest-sample rotational blur by kernel level.
#include "smooth/fast/smooth_fast.h"

#include "common/parallel_blocks.h"
#include "smooth/passes.h"

namespace kessrond {

bool RotBlurLBlockFast(KernelLevel level, const RotBlurLPass& pass, const PackedPixel* in,
                       PackedPixel* out, std::int32_t begin, std::int32_t end) {
  if (!HasVectorCode(level)) return false;
  // The last pass turns both taps by 0 and then leaves its input as it is
  // (the reference level still runs it, so the comparison of the levels
  // checks this): a copy.
  if (RotBlurLPassLeavesImage(pass)) {
    CopyPixels(out, in, begin, end);
    return true;
  }
  return BlockAtLevel(
      level, begin, end,
      [&](std::int32_t b, std::int32_t e) { fast::RotBlurLBlockPortable(pass, in, out, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RotBlurLBlockSse2(pass, in, out, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RotBlurLBlockAvx2(pass, in, out, b, e); },
      [&](std::int32_t b, std::int32_t e) { fast::RotBlurLBlockAvx512(pass, in, out, b, e); });
}

void AlphaWeightedMeanBatch(KernelLevel level, const PackedPixel* p, const PackedPixel* q,
                            PackedPixel* out, std::int32_t count) {
  if (level > BestKernelLevel()) level = BestKernelLevel();
#if defined(__x86_64__) || defined(__i386__)
  if (level == KernelLevel::kAvx512) return fast::AlphaWeightedMeanAvx512(p, q, out, count);
  if (level == KernelLevel::kAvx2) return fast::AlphaWeightedMeanAvx2(p, q, out, count);
  if (level == KernelLevel::kSse2) return fast::AlphaWeightedMeanSse2(p, q, out, count);
#endif
  if (level == KernelLevel::kPortable) return fast::AlphaWeightedMeanPortable(p, q, out, count);
  for (std::int32_t i = 0; i < count; ++i) out[i] = AlphaWeightedMean(p[i], q[i]);
}

}  // namespace kessrond
