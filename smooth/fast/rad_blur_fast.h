// The vectorised passes of the radial blur, beside the reference kernel in
// smooth/rad_blur.cpp: four pixels at a time in double lanes (two 128-bit
// vectors or one 256-bit vector), every operation of the reference kernel in the same order and
// grouping, so they write the very same words.
#pragma once

#include <cstdint>

#include "common/kernel_level.h"
#include "common/pixel.h"
#include "smooth/rad_blur.h"

namespace kessrond {

// Writes output pixels [begin, end) of a pass with the code of `level`.
// Returns false, having done nothing, at the reference level.
bool RadBlurBlockFast(KernelLevel level, const RadBlurPass& pass, const PackedPixel* in,
                      PackedPixel* out, std::int32_t begin, std::int32_t end);

namespace fast {
void RadBlurBlockSse2(const RadBlurPass& pass, const PackedPixel* in, PackedPixel* out,
                      std::int32_t begin, std::int32_t end);
void RadBlurBlockAvx2(const RadBlurPass& pass, const PackedPixel* in, PackedPixel* out,
                      std::int32_t begin, std::int32_t end);
}  // namespace fast

}  // namespace kessrond
