// The vectorised passes of the nearest-sample rotational blur, beside the
// reference kernel in smooth/rot_blur_l.cpp. They compute every tap in the
// same double operations, lane by lane, and combine the two taps with an
// exact replacement for the integer divisions, so they write the very same
// words.
#pragma once

#include <cstdint>

#include "common/kernel_level.h"
#include "common/pixel.h"
#include "smooth/rot_blur_l.h"

namespace kessrond {

// Writes output pixels [begin, end) of a pass with the code of `level`.
// Returns false, having done nothing, at the reference level.
bool RotBlurLBlockFast(KernelLevel level, const RotBlurLPass& pass, const PackedPixel* in,
                       PackedPixel* out, std::int32_t begin, std::int32_t end);

// The alpha-weighted mean of p[i] and q[i] into out[i] for i < count, with
// the given level's code (the reference one for kReference). For tests.
void AlphaWeightedMeanBatch(KernelLevel level, const PackedPixel* p, const PackedPixel* q,
                            PackedPixel* out, std::int32_t count);

namespace fast {
// One thread's block [begin, end) of a pass, per instruction-set level.
void RotBlurLBlockSse2(const RotBlurLPass& pass, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end);
void RotBlurLBlockAvx2(const RotBlurLPass& pass, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end);
void AlphaWeightedMeanSse2(const PackedPixel* p, const PackedPixel* q, PackedPixel* out,
                           std::int32_t count);
void AlphaWeightedMeanAvx2(const PackedPixel* p, const PackedPixel* q, PackedPixel* out,
                           std::int32_t count);
}  // namespace fast

}  // namespace kessrond
