// The pass constants of the bilinear rotational blur, shared by its reference
// and vectorised passes, and pieces that tests check on their own.
#pragma once

#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

// The constants of one pass, shared by the reference and the vectorised
// pass code.
struct RotBlurSPass {
  std::int32_t width, height;
  double cx, cy;
  double c1, s1, c2, s2;
};

// The sample count N before N = 1 is raised to 2; 0 or below means the
// call leaves the image unchanged.
std::int32_t RotBlurSSampleCount(std::int32_t width, std::int32_t height, double angle,
                                 double offsetX, double offsetY, double stepExponent);

// One output pixel from its two tap positions (u1, v1) and (u2, v2): each
// tap sampled bilinearly from `in` (width x height, both at least 1) and
// the two combined with their alphas as weights.
PackedPixel RotBlurSCombine(const PackedPixel* in, std::int32_t width, std::int32_t height,
                            double u1, double v1, double u2, double v2);

}  // namespace kessrond
