// The vectorised passes of the multi-pass blurs, each beside its blur's
// reference kernel in smooth/. Each is written once (<blur>_body.h) and
// built once per instruction-set level; <blur>_fast.cpp picks the level.
#pragma once

#include <cstdint>

#include "common/kernel_level.h"
#include "common/pixel.h"
#include "smooth/passes.h"

namespace kessrond {

// The vectorised passes of the nearest-sample rotational blur, beside the
// reference kernel in smooth/rot_blur_l.cpp. They compute every tap in the
// same double operations, lane by lane, and combine the two taps with an
// exact replacement for the integer divisions, so they write the very same
// words.

// Writes output pixels [begin, end) of a pass with the code of `level`.
// Returns false, having done nothing, at the reference level.
[[nodiscard]] bool RotBlurLBlockFast(KernelLevel level, const RotBlurLPass& pass,
                                     const PackedPixel* in, PackedPixel* out, std::int32_t begin,
                                     std::int32_t end);

// The alpha-weighted mean of p[i] and q[i] into out[i] for i < count, with
// the given level's code (the reference one for kReference). For tests.
void AlphaWeightedMeanBatch(KernelLevel level, const PackedPixel* p, const PackedPixel* q,
                            PackedPixel* out, std::int32_t count);

namespace fast {
// One thread's block [begin, end) of a pass, per instruction-set level.
void RotBlurLBlockPortable(const RotBlurLPass& pass, const PackedPixel* in, PackedPixel* out,
                           std::int32_t begin, std::int32_t end);
void RotBlurLBlockSse2(const RotBlurLPass& pass, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end);
void RotBlurLBlockAvx2(const RotBlurLPass& pass, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end);
void RotBlurLBlockAvx512(const RotBlurLPass& pass, const PackedPixel* in, PackedPixel* out,
                         std::int32_t begin, std::int32_t end);
void AlphaWeightedMeanPortable(const PackedPixel* p, const PackedPixel* q, PackedPixel* out,
                               std::int32_t count);
void AlphaWeightedMeanSse2(const PackedPixel* p, const PackedPixel* q, PackedPixel* out,
                           std::int32_t count);
void AlphaWeightedMeanAvx2(const PackedPixel* p, const PackedPixel* q, PackedPixel* out,
                           std::int32_t count);
void AlphaWeightedMeanAvx512(const PackedPixel* p, const PackedPixel* q, PackedPixel* out,
                             std::int32_t count);
}  // namespace fast

// The vectorised passes of the bilinear rotational blur, beside the
// reference kernel in smooth/rot_blur_s.cpp: four pixels at a time in double
// lanes (two 128-bit vectors or one 256-bit vector), eight at the AVX-512
// level (one 512-bit vector), every operation of the reference kernel in the
// same order and grouping, so they write the very same words.

// Writes output pixels [begin, end) of a pass with the code of `level`.
// Returns false, having done nothing, at the reference level and for
// one-column images.
[[nodiscard]] bool RotBlurSBlockFast(KernelLevel level, const RotBlurSPass& pass,
                                     const PackedPixel* in, PackedPixel* out, std::int32_t begin,
                                     std::int32_t end);

namespace fast {
void RotBlurSBlockPortable(const RotBlurSPass& pass, const PackedPixel* in, PackedPixel* out,
                           std::int32_t begin, std::int32_t end);
void RotBlurSBlockSse2(const RotBlurSPass& pass, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end);
void RotBlurSBlockAvx2(const RotBlurSPass& pass, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end);
void RotBlurSBlockAvx512(const RotBlurSPass& pass, const PackedPixel* in, PackedPixel* out,
                         std::int32_t begin, std::int32_t end);
}  // namespace fast

// The vectorised passes of the radial blur, beside the reference kernel in
// smooth/rad_blur.cpp: four pixels at a time in double lanes (two 128-bit
// vectors or one 256-bit vector), eight at the AVX-512 level (one 512-bit
// vector), every operation of the reference kernel in the same order and
// grouping, so they write the very same words.

// Writes output pixels [begin, end) of a pass with the code of `level`.
// Returns false, having done nothing, at the reference level.
[[nodiscard]] bool RadBlurBlockFast(KernelLevel level, const RadBlurPass& pass,
                                    const PackedPixel* in, PackedPixel* out, std::int32_t begin,
                                    std::int32_t end);

namespace fast {
void RadBlurBlockPortable(const RadBlurPass& pass, const PackedPixel* in, PackedPixel* out,
                          std::int32_t begin, std::int32_t end);
void RadBlurBlockSse2(const RadBlurPass& pass, const PackedPixel* in, PackedPixel* out,
                      std::int32_t begin, std::int32_t end);
void RadBlurBlockAvx2(const RadBlurPass& pass, const PackedPixel* in, PackedPixel* out,
                      std::int32_t begin, std::int32_t end);
void RadBlurBlockAvx512(const RadBlurPass& pass, const PackedPixel* in, PackedPixel* out,
                        std::int32_t begin, std::int32_t end);
}  // namespace fast

}  // namespace kessrond
