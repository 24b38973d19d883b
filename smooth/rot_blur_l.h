// The pass constants of the nearest-sample rotational blur, shared by its
// reference and vectorised passes, and pieces that tests check on their own.
#pragma once

#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

// The constants of one pass, shared by the reference and the vectorised
// pass code.
struct RotBlurLPass {
  std::int32_t width, height;
  double cx, cy;
  double cos1, sin1, cos2, sin2;
};

// The sample count N before N = 1 is raised to 2; 0 or below means the
// call leaves the image unchanged.
std::int32_t RotBlurLSampleCount(std::int32_t width, std::int32_t height, double angle,
                                 double offsetX, double offsetY, double stepExponent);

// Alpha-weighted integer mean of two pixels; the plain mean of the colours
// where both are fully transparent.
PackedPixel AlphaWeightedMean(PackedPixel p, PackedPixel q);

}  // namespace kessrond
