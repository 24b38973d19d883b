// The per-call values of each single-pass filter, worked out once by its
// driver and shared by its reference kernel (remap/<filter>.cpp) and its
// fast ones (remap/fast/).
#pragma once

#include <cstdint>

#include "common/pixel.h"
#include "remap/weight_table.h"

namespace kessrond {

// The rotational hard blur (remap/rot_hard_blur.cpp).
struct RotHardBlurCall {
  const PackedPixel* source;
  PackedPixel* destination;
  std::int32_t width, height;
  double thetaMax, inverseRadius, cx, cy, count;
  double uniformity, curve, balance;
  std::int32_t seed;
  const WeightRows* weights;
};

// The whirlpool (remap/whirlpool.cpp).
struct WhirlpoolCall {
  const PackedPixel* source;
  PackedPixel* destination;
  std::int32_t width, height;
  double angle;          // radians: at the radius (mode 0) or at the centre
  double inverseRadius;  // 1 / radius; infinite for radius 0
  double cx, cy;         // whole pixel coordinates
  bool quadratic;        // mode 0
};

// The radial hard blur (remap/rad_hard_blur.cpp).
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

// The directional hard blur (remap/dir_hard_blur.cpp).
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
