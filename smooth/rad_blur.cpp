// Radial (zoom) blur: log2 N passes, each writing the mean of two nearest
// taps scaled about the centre by the factors sign * s and q, weighted by
// the factors and by the taps' alphas; every pass takes the square roots of
// the previous pass's factors.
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

// A tap rounded to the nearest pixel and clamped to the image; a coordinate
// beyond the 32-bit range converts to -2^31 and so reads column (row) 0.
inline PackedPixel Tap(const RadBlurPass& p, const PackedPixel* in, double xpos, double ypos) {
  const std::int32_t xs = Clamp(TruncToInt(xpos + 0.5), 0, p.width - 1);
  const std::int32_t ys = Clamp(TruncToInt(ypos + 0.5), 0, p.height - 1);
  return in[ys * p.width + xs];
}

inline void RadBlurKernel(const RadBlurPass& p, const PackedPixel* in, PackedPixel* out,
                          std::int32_t i) {
  const std::int32_t x = i % p.width, y = i / p.width;
  const double dx = x - p.cx, dy = y - p.cy;
  const Channels t1 = Split(Tap(p, in, (p.s * dx) * p.sign + p.cx, (p.s * dy) * p.sign + p.cy));
  const Channels t2 = Split(Tap(p, in, dx * p.q + p.cx, dy * p.q + p.cy));
  const double a1 = t1.alpha, a2 = t2.alpha;
  const double d = p.q * a2 + p.s * a1;
  if (d == 0) {
    out[i] =
        PackTruncated(0.0, (t2.ch2 * p.q + t1.ch2 * p.s) / p.sum,
                      (t2.ch1 * p.q + t1.ch1 * p.s) / p.sum, (t2.ch0 * p.q + t1.ch0 * p.s) / p.sum);
    return;
  }
  out[i] = PackTruncated(d / p.sum, ((t2.ch2 * p.q) * a2 + (t1.ch2 * p.s) * a1) / d,
                         ((t2.ch1 * p.q) * a2 + (t1.ch1 * p.s) * a1) / d,
                         ((t2.ch0 * p.q) * a2 + (t1.ch0 * p.s) * a1) / d);
}

}  // namespace

RadBlurFactors RadBlurFactorsOf(double amount, double zoomBias) {
  const double a = amount / 100.0;
  const double d = zoomBias;
  const double s = 1.0 - ((d + 1.0) * a) * 0.5;
  const double q = ((a * (1.0 - d)) * 0.5) + 1.0;
  if (s < 0) return {-s, q, -1};
  return {s, q, +1};
}

std::int32_t RadBlurSampleCount(std::int32_t width, std::int32_t height, double amount,
                                double offsetX, double offsetY, double zoomBias) {
  const RadBlurFactors f = RadBlurFactorsOf(amount, zoomBias);
  if (!(f.q >= 0)) return 0;
  const double cx = width * 0.5 + offsetX;
  const double cy = height * 0.5 + offsetY;
  const double radius = TopLeftRadiusEstimate(cx, cy, width, height);
  const double length = std::fabs(radius * (f.q - f.sign * f.s));
  const double lambda = Log2Quotient(length);
  const std::int32_t k = TruncToInt(-std::floor(-lambda));
  return PowerOfTwoCount(k);
}

// Tap 1 of row y lies at ((s*dy)*sign + cy) + 0.5, dy*(sign*s - 1) rows
// from y + 0.5 in exact arithmetic, tap 2 at (dy*q + cy) + 0.5, dy*(q - 1)
// rows from it. A factor of -s puts tap 1 across the centre: no short reach.
std::int32_t RadBlurReach(const RadBlurPass& p) {
  const double dy = FarthestOffset(p.cy, p.height);
  const double d1 = dy * std::fabs(p.sign * p.s - 1.0), d2 = dy * std::fabs(p.q - 1.0);
  return NearestTapReach(d1 > d2 ? d1 : (d2 >= d1 ? d2 : NAN));
}

bool RadBlur(PackedPixel* buffer, std::int32_t width, std::int32_t height, double amount,
             double offsetX, double offsetY, double zoomBias) {
  const double cx = width * 0.5 + offsetX;
  const double cy = height * 0.5 + offsetY;
  const RadBlurFactors f = RadBlurFactorsOf(amount, zoomBias);
  double s = f.s, q = f.q;  // the previous pass's factors

  const auto plan = [&](std::int32_t) {
    return RadBlurSampleCount(width, height, amount, offsetX, offsetY, zoomBias);
  };

  // Called for the passes in order, on the calling thread.
  const auto passValues = [&](int, std::int32_t) {
    s = std::sqrt(s);
    q = std::sqrt(q);
    return RadBlurPass{.width = width,
                       .height = height,
                       .cx = cx,
                       .cy = cy,
                       .s = s,
                       .q = q,
                       .sum = q + s,
                       .sign = f.sign};
  };

  return RunInPlaceBlur(buffer, width, height, amount, plan, passValues,
                        FastOrReferenceBlock<RadBlurBlockFast, RadBlurKernel>(ActiveKernelLevel()),
                        RadBlurReach);
}

}  // namespace kessrond
