// The fast kernels of the single-pass filters, each beside its filter's
// reference kernel in remap/; <filter>_fast.cpp picks the kernel level.
#pragma once

#include <cstdint>

#include "common/pixel.h"
#include "remap/calls.h"
#include "remap/fast/mirror_columns.h"

namespace kessrond {

// The fast kernel of the rotational hard blur, beside the reference one in
// remap/rot_hard_blur.cpp. A pixel's turn depends only on dx*dx + dy*dy:
// with the centre on a whole or half column, the pixels at cx - k and
// cx + k of a row have the very same distance, profile value, sine and
// cosine, which are then computed once for both. Everything else is the
// reference kernel's arithmetic, so the words written are the same.

// Runs the parallel per-pixel loop (the same blocks as its static schedule)
// with the kernel level in force. Returns false, having done nothing, at the
// reference level or when cx is not a whole or half number below 2^30 in
// magnitude (then no two columns share a distance exactly).
[[nodiscard]] bool RotHardBlurFast(const RotHardBlurCall& call);

namespace fast {
// Pixels [begin, end) of the call; `twice` is 2 cx, a whole number. The
// distances, profile values and turns of kLanes columns at a time in vector
// lanes, the sine and cosine lane by lane (remap/fast/rot_hard_blur_body.h).
void RotHardBlurBlockPortable(const RotHardBlurCall& call, std::int64_t twice, std::int32_t begin,
                              std::int32_t end);
void RotHardBlurBlockSse2(const RotHardBlurCall& call, std::int64_t twice, std::int32_t begin,
                          std::int32_t end);
void RotHardBlurBlockAvx2(const RotHardBlurCall& call, std::int64_t twice, std::int32_t begin,
                          std::int32_t end);
void RotHardBlurBlockAvx512(const RotHardBlurCall& call, std::int64_t twice, std::int32_t begin,
                            std::int32_t end);
}  // namespace fast

// The fast row kernel of the whirlpool, beside the reference one in
// remap/whirlpool.cpp. The turn of a pixel depends only on dx*dx + dy*dy,
// and the centre lies on a whole column, so the pixels at cx - k and cx + k
// of a row have the very same turn: their sine, cosine and exponential are
// computed once for both. Every value is the reference kernel's, formed the
// same way, so the words written are the same.

// Runs the parallel row loop with the kernel level in force. Returns false,
// having done nothing, at the reference level.
[[nodiscard]] bool WhirlpoolFast(const WhirlpoolCall& call);

// The vectorised kernel of the radial hard blur, beside the reference one
// in remap/rad_hard_blur.cpp: four pixels at a time in double lanes (two
// 128-bit vectors or one 256-bit vector; eight in one 512-bit vector at the
// AVX-512 level), the segment profile included;
// the arc tangent is the C library's, lane by lane. Every operation is the
// reference kernel's, in its order and grouping, so the words written are
// the same.

// Runs the parallel per-pixel loop (the same blocks as its static schedule)
// with the kernel level in force. Returns false, having done nothing, at
// the reference level.
[[nodiscard]] bool RadHardBlurFast(const RadHardBlurCall& call);

namespace fast {
void RadHardBlurBlockPortable(const RadHardBlurCall& call, std::int32_t begin, std::int32_t end);
void RadHardBlurBlockSse2(const RadHardBlurCall& call, std::int32_t begin, std::int32_t end);
void RadHardBlurBlockAvx2(const RadHardBlurCall& call, std::int32_t begin, std::int32_t end);
void RadHardBlurBlockAvx512(const RadHardBlurCall& call, std::int32_t begin, std::int32_t end);
}  // namespace fast

// The vectorised kernel of the directional hard blur, beside the reference
// one in remap/dir_hard_blur.cpp: four pixels at a time in double lanes (two
// 128-bit vectors or one 256-bit vector; eight in one 512-bit vector at the
// AVX-512 level), the segment profile included,
// every operation in the reference kernel's order and grouping, so the
// words written are the same.

// Runs the parallel per-pixel loop (the same blocks as its static schedule)
// with the kernel level in force. Returns false, having done nothing, at
// the reference level.
[[nodiscard]] bool DirHardBlurFast(const DirHardBlurCall& call);

namespace fast {
void DirHardBlurBlockPortable(const DirHardBlurCall& call, std::int32_t begin, std::int32_t end);
void DirHardBlurBlockSse2(const DirHardBlurCall& call, std::int32_t begin, std::int32_t end);
void DirHardBlurBlockAvx2(const DirHardBlurCall& call, std::int32_t begin, std::int32_t end);
void DirHardBlurBlockAvx512(const DirHardBlurCall& call, std::int32_t begin, std::int32_t end);
}  // namespace fast

}  // namespace kessrond
