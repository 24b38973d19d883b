// The per-call values of the directional hard blur, shared by its reference
// kernel (remap/dir_hard_blur.cpp) and its fast one (remap/fast/).
#pragma once

#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

struct DirHardBlurCall {
  const PackedPixel* source;
  PackedPixel* destination;
  std::int32_t width, height;
  double strength, segmentWidth, cosTheta, sinTheta;
  double uniformity, curve, balance;
  std::int32_t seed;
  double halfWidth, halfHeight;
};

}  // namespace kessrond
