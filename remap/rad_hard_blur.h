// The per-call values of the radial hard blur, shared by its reference kernel
// (remap/rad_hard_blur.cpp) and its fast one (remap/fast/).
#pragma once

#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

struct RadHardBlurCall {
  const PackedPixel* source;
  PackedPixel* destination;
  std::int32_t width, height;
  double strength;
  double cx, cy;
  std::int32_t period;  // segments per full turn, 2 * count
  double count;
  double uniformity, curve, balance;
  std::int32_t seed;
};

}  // namespace kessrond
