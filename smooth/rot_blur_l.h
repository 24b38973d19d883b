// Pieces of the nearest-sample rotational blur that tests check on their own.
#pragma once

#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

// The sample count N before N = 1 is raised to 2; 0 or below means the
// call leaves the image unchanged.
std::int32_t RotBlurLSampleCount(std::int32_t width, std::int32_t height, double angle,
                                 double offsetX, double offsetY, double stepExponent);

// Alpha-weighted integer mean of two pixels; the plain mean of the colours
// where both are fully transparent.
PackedPixel AlphaWeightedMean(PackedPixel p, PackedPixel q);

}  // namespace kessrond
