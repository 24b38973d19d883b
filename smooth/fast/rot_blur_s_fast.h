// The vectorised passes of the bilinear rotational blur, beside the
// reference kernel in smooth/rot_blur_s.cpp: four pixels at a time in double
// lanes (two 128-bit vectors or one 256-bit vector), every operation of the reference kernel in the
// same order and grouping, so they write the very same words.
#pragma once

#include <cstdint>

#include "common/kernel_level.h"
#include "common/pixel.h"
#include "smooth/rot_blur_s.h"

namespace kessrond {

// Writes output pixels [begin, end) of a pass with the code of `level`.
// Returns false, having done nothing, at the reference level and for
// one-column images.
bool RotBlurSBlockFast(KernelLevel level, const RotBlurSPass& pass, const PackedPixel* in,
                       PackedPixel* out, std::int32_t begin, std::int32_t end);

namespace fast {
void RotBlurSBlockSse2(const RotBlurSPass& pass, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end);
void RotBlurSBlockAvx2(const RotBlurSPass& pass, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end);
}  // namespace fast

}  // namespace kessrond
