// Rotational blur with nearest-pixel taps: log2 N passes, each averaging two
// taps turned by +-w about the centre (shifted along the arc by the bias),
// the half-spread w halving from pass to pass.
#include <cmath>

#include "common/convert.h"
#include "common/kernel_level.h"
#include "common/pixel.h"
#include "smooth/bands.h"
#include "smooth/fast/smooth_fast.h"
#include "smooth/multipass.h"
#include "smooth/passes.h"
#include "smooth/smooth.h"

namespace kessrond {
namespace {

// A tap turned by the angle with cosine c and sine s, rounded to the nearest
// pixel and clamped to the image.
inline PackedPixel Tap(const RotBlurLPass& p, const PackedPixel* in, double dx, double dy, double c,
                       double s) {
  std::int32_t xs = TruncToInt(((dx * c + dy * s) + p.cx) + 0.5);
  std::int32_t ys = TruncToInt(((dy * c - dx * s) + p.cy) + 0.5);
  xs = Clamp(xs, 0, p.width - 1);
  ys = Clamp(ys, 0, p.height - 1);
  return in[ys * p.width + xs];
}

}  // namespace

PackedPixel AlphaWeightedMean(PackedPixel pp, PackedPixel qq) {
  const Channels p = Split(pp), q = Split(qq);
  const std::uint32_t sum = p.alpha + q.alpha;
  if (sum == 0) return Pack(0, (p.ch2 + q.ch2) / 2, (p.ch1 + q.ch1) / 2, (p.ch0 + q.ch0) / 2);
  return Pack(sum / 2, (p.ch2 * p.alpha + q.ch2 * q.alpha) / sum,
              (p.ch1 * p.alpha + q.ch1 * q.alpha) / sum, (p.ch0 * p.alpha + q.ch0 * q.alpha) / sum);
}

namespace {

inline void RotBlurLKernel(const RotBlurLPass& p, const PackedPixel* in, PackedPixel* out,
                           std::int32_t i) {
  const std::int32_t x = i % p.width, y = i / p.width;
  const double dx = x - p.cx, dy = y - p.cy;
  out[i] =
      AlphaWeightedMean(Tap(p, in, dx, dy, p.cos1, p.sin1), Tap(p, in, dx, dy, p.cos2, p.sin2));
}

}  // namespace

std::int32_t RotBlurLSampleCount(std::int32_t width, std::int32_t height, double angle,
                                 double offsetX, double offsetY, double stepExponent) {
  const double cx = width * 0.5 + offsetX;
  const double cy = height * 0.5 + offsetY;
  const double s = std::fabs(stepExponent);
  // Distance to the farthest corner, the corners taken at W and H.
  const double ex = std::fmax(cx * cx, (cx - width) * (cx - width));
  const double ey = std::fmax(cy * cy, (cy - height) * (cy - height));
  const double radius = std::sqrt(ex + ey);
  const double e = -std::floor(s - Log2Quotient(radius * Radians(angle)));
  return PowerOfTwoCount(e);
}

RotBlurLPass RotBlurLPassValues(std::int32_t width, std::int32_t height, double angle,
                                double offsetX, double offsetY, double bias, int j,
                                std::int32_t samples) {
  const std::int32_t h = samples >> j;  // N/2, N/4, ..., 1
  const std::int32_t q = h / 2;         // 0 in the last pass
  const double delta = Radians(angle) / samples;
  const double w = q * delta;
  const double wb = w * (bias / 100.0);
  const double a1 = w + wb, a2 = wb - w;
  return RotBlurLPass{.width = width,
                      .height = height,
                      .cx = width * 0.5 + offsetX,
                      .cy = height * 0.5 + offsetY,
                      .cos1 = std::cos(a1),
                      .sin1 = std::sin(a1),
                      .cos2 = std::cos(a2),
                      .sin2 = std::sin(a2)};
}

// A tap of row y lies at ((dy*c - dx*s) + cy) + 0.5, dy*(c - 1) - dx*s rows
// from y + 0.5 in exact arithmetic.
std::int32_t RotBlurLReach(const RotBlurLPass& p) {
  const double dx = FarthestOffset(p.cx, p.width), dy = FarthestOffset(p.cy, p.height);
  const double d1 = dy * std::fabs(p.cos1 - 1.0) + dx * std::fabs(p.sin1);
  const double d2 = dy * std::fabs(p.cos2 - 1.0) + dx * std::fabs(p.sin2);
  return NearestTapReach(d1 > d2 ? d1 : (d2 >= d1 ? d2 : NAN));
}

bool RotBlurL(PackedPixel* buffer, std::int32_t width, std::int32_t height, double angle,
              double offsetX, double offsetY, double bias, double stepExponent) {
  const auto plan = [&](std::int32_t) {
    return RotBlurLSampleCount(width, height, angle, offsetX, offsetY, stepExponent);
  };
  const auto passValues = [&](int j, std::int32_t samples) {
    return RotBlurLPassValues(width, height, angle, offsetX, offsetY, bias, j, samples);
  };
  return RunInPlaceBlur(
      buffer, width, height, angle, plan, passValues,
      FastOrReferenceBlock<RotBlurLBlockFast, RotBlurLKernel>(ActiveKernelLevel()), RotBlurLReach);
}

}  // namespace kessrond
