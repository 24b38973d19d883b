// The pass constants of the multi-pass blurs, each shared by that blur's
// reference and vectorised passes, and pieces that tests and the tool check
// on their own.
#pragma once

#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

// The nearest-sample rotational blur (smooth/rot_blur_l.cpp); first the
// constants of one pass.
struct RotBlurLPass {
  std::int32_t width, height;
  double cx, cy;
  double cos1, sin1, cos2, sin2;
};

// The constants of pass j of N (N >> j is the halving pass counter).
RotBlurLPass RotBlurLPassValues(std::int32_t width, std::int32_t height, double angle,
                                double offsetX, double offsetY, double bias, int j,
                                std::int32_t samples);

// A pass that turns both taps by 0 (a half-spread of 0 and a finite bias;
// otherwise the turn is not a number and every tap goes to the corner) with
// a centre below 2^40 in magnitude: each tap is then at ((x - cx) + cx) +
// 0.5, within 2^-12 of x + 0.5, so it is the pixel itself, and the mean of
// a pixel with itself is that pixel. Such a pass leaves its input as it is.
inline bool RotBlurLPassLeavesImage(const RotBlurLPass& p) {
  return p.cos1 == 1 && p.sin1 == 0 && p.cos2 == 1 && p.sin2 == 0 && p.cx < 0x1p40 &&
         p.cx > -0x1p40 && p.cy < 0x1p40 && p.cy > -0x1p40;
}

// How many rows away from its own row a pixel of the pass reads
// (smooth/bands.h): kUnboundedReach where that cannot be bounded small.
std::int32_t RotBlurLReach(const RotBlurLPass& p);

// The sample count N before N = 1 is raised to 2; 0 or below means the
// call leaves the image unchanged.
std::int32_t RotBlurLSampleCount(std::int32_t width, std::int32_t height, double angle,
                                 double offsetX, double offsetY, double stepExponent);

// Alpha-weighted integer mean of two pixels; the plain mean of the colours
// where both are fully transparent.
PackedPixel AlphaWeightedMean(PackedPixel p, PackedPixel q);

// The bilinear rotational blur (smooth/rot_blur_s.cpp); first the
// constants of one pass.
struct RotBlurSPass {
  std::int32_t width, height;
  double cx, cy;
  double c1, s1, c2, s2;
};

// How many rows away from its own row a pixel of the pass reads.
std::int32_t RotBlurSReach(const RotBlurSPass& p);

// The sample count N before N = 1 is raised to 2; 0 or below means the
// call leaves the image unchanged.
std::int32_t RotBlurSSampleCount(std::int32_t width, std::int32_t height, double angle,
                                 double offsetX, double offsetY, double stepExponent);

// One output pixel from its two tap positions (u1, v1) and (u2, v2): each
// tap sampled bilinearly from `in` (width x height, both at least 1) and
// the two combined with their alphas as weights.
PackedPixel RotBlurSCombine(const PackedPixel* in, std::int32_t width, std::int32_t height,
                            double u1, double v1, double u2, double v2);

// The radial blur (smooth/rad_blur.cpp); first the
// constants of one pass.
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

// How many rows away from its own row a pixel of the pass reads.
std::int32_t RadBlurReach(const RadBlurPass& p);

// The sample count N before N = 1 is raised to 2; 0 or below means the
// call leaves the image unchanged. That includes a factor q that is
// negative or not a number, for which the passes have no meaning.
std::int32_t RadBlurSampleCount(std::int32_t width, std::int32_t height, double amount,
                                double offsetX, double offsetY, double zoomBias);

}  // namespace kessrond
