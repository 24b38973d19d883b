// The vectorised kernel of the directional hard blur, beside the reference
// one in remap/dir_hard_blur.cpp: four pixels at a time in double lanes (two
// 128-bit vectors or one 256-bit vector), the segment profile included,
// every operation in the reference kernel's order and grouping, so the
// words written are the same.
#pragma once

#include <cstdint>

#include "common/pixel.h"
#include "remap/calls.h"

namespace kessrond {

// Runs the parallel per-pixel loop (the same blocks as its static schedule)
// with the kernel level in force. Returns false, having done nothing, at
// the reference level.
bool DirHardBlurFast(const DirHardBlurCall& call);

namespace fast {
void DirHardBlurBlockSse2(const DirHardBlurCall& call, std::int32_t begin, std::int32_t end);
void DirHardBlurBlockAvx2(const DirHardBlurCall& call, std::int32_t begin, std::int32_t end);
}  // namespace fast

}  // namespace kessrond
