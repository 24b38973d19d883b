// Pieces of the radial blur that tests check on their own.
#pragma once

#include <cstdint>

namespace kessrond {

// The two scale factors of a call: tap 1 at sign * s with weight s, tap 2 at
// q with weight q, before the first pass takes their square roots.
struct RadBlurFactors {
  double s, q;
  std::int32_t sign;  // -1 when 1 - ((d + 1) a) / 2 was negative, else +1
};

RadBlurFactors RadBlurFactorsOf(double amount, double zoomBias);

// The sample count N before N = 1 is raised to 2; 0 or below means the
// call leaves the image unchanged. That includes a factor q that is
// negative or not a number, for which the passes have no meaning.
std::int32_t RadBlurSampleCount(std::int32_t width, std::int32_t height, double amount,
                                double offsetX, double offsetY, double zoomBias);

}  // namespace kessrond
