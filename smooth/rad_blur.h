// The pass constants of the radial blur, shared by its reference and
// vectorised passes, and pieces that tests check on their own.
#pragma once

#include <cstdint>

namespace kessrond {

// The constants of one pass, shared by the reference and the vectorised
// pass code.
struct RadBlurPass {
  std::int32_t width, height;
  double cx, cy;
  double s, q, sum;  // the pass's factors and their sum q + s
  std::int32_t sign;
};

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
