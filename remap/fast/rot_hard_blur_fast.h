// The fast kernel of the rotational hard blur, beside the reference one in
// remap/rot_hard_blur.cpp. A pixel's turn depends only on dx*dx + dy*dy:
// with the centre on a whole or half column, the pixels at cx - k and
// cx + k of a row have the very same distance, profile value, sine and
// cosine, which are then computed once for both. Everything else is the
// reference kernel's arithmetic, so the words written are the same.
#pragma once

#include <cstdint>

#include "common/pixel.h"
#include "remap/fast/mirror_columns.h"
#include "remap/rot_hard_blur.h"

namespace kessrond {

// Runs the parallel per-pixel loop (the same blocks as its static schedule)
// with the kernel level in force. Returns false, having done nothing, at the
// reference level or when cx is not a whole or half number below 2^30 in
// magnitude (then no two columns share a distance exactly).
bool RotHardBlurFast(const RotHardBlurCall& call);

namespace fast {
// Pixels [begin, end) of the call; `twice` is 2 cx, a whole number. The
// distances, profile values and turns of four columns at a time in vector
// lanes, the sine and cosine lane by lane (remap/fast/rot_hard_blur_body.h).
void RotHardBlurBlockSse2(const RotHardBlurCall& call, std::int64_t twice, std::int32_t begin,
                          std::int32_t end);
void RotHardBlurBlockAvx2(const RotHardBlurCall& call, std::int64_t twice, std::int32_t begin,
                          std::int32_t end);
}  // namespace fast

}  // namespace kessrond
