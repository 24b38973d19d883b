// The per-call values of the whirlpool, shared by its reference kernel
// (remap/whirlpool.cpp) and its fast one (remap/fast/).
#pragma once

#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

struct WhirlpoolCall {
  const PackedPixel* source;
  PackedPixel* destination;
  std::int32_t width, height;
  double angle;          // radians: at the radius (mode 0) or at the centre
  double inverseRadius;  // 1 / radius; infinite for radius 0
  double cx, cy;         // whole pixel coordinates
  bool quadratic;        // mode 0
};

}  // namespace kessrond
