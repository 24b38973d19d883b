// The vectorised kernel of the radial hard blur, beside the reference one
// in remap/rad_hard_blur.cpp: four pixels at a time in double lanes (two
// 128-bit vectors or one 256-bit vector), the segment profile included;
// the arc tangent is the C library's, lane by lane. Every operation is the
// reference kernel's, in its order and grouping, so the words written are
// the same.
#pragma once

#include <cstdint>

#include "common/pixel.h"
#include "remap/calls.h"

namespace kessrond {

// Runs the parallel per-pixel loop (the same blocks as its static schedule)
// with the kernel level in force. Returns false, having done nothing, at
// the reference level.
bool RadHardBlurFast(const RadHardBlurCall& call);

namespace fast {
void RadHardBlurBlockSse2(const RadHardBlurCall& call, std::int32_t begin, std::int32_t end);
void RadHardBlurBlockAvx2(const RadHardBlurCall& call, std::int32_t begin, std::int32_t end);
}  // namespace fast

}  // namespace kessrond
