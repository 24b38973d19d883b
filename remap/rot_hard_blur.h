// The per-call values of the rotational hard blur, shared by its reference
// kernel (remap/rot_hard_blur.cpp) and its fast one (remap/fast/).
#pragma once

#include <cstdint>

#include "common/pixel.h"
#include "remap/weight_table.h"

namespace kessrond {

struct RotHardBlurCall {
  const PackedPixel* source;
  PackedPixel* destination;
  std::int32_t width, height;
  double thetaMax, inverseRadius, cx, cy, count;
  double uniformity, curve, balance;
  std::int32_t seed;
  const WeightRows* weights;
};

}  // namespace kessrond
