// Rotational blur with bilinear taps: log2 N passes, each writing the
// alpha-weighted mean of two taps turned by P + Q and P - Q about the
// centre, the half-spread Q doubling and the bias shift P halving from pass
// to pass.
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

// The four neighbours of a tap and their bilinear weights, in the order
// S00, S10, S11, S01.
struct Neighbourhood {
  PackedPixel sample[4];
  double weight[4];
};

// The fractions are taken before clamping; the neighbours are clamped to
// the image, x1 and y1 from the clamped x0 and y0. Left of the image
// (ix < 0) the tap thus mixes columns 0 and 1, right of it (ix >= W - 1)
// it reads the last column twice; rows alike. A position whose floor lies
// beyond the 32-bit range converts to -2^31 and reads column (row) 0.
Neighbourhood Bilinear(const PackedPixel* in, std::int32_t width, std::int32_t height, double u,
                       double v) {
  const std::int32_t ix = TruncToInt(std::floor(u));
  const std::int32_t iy = TruncToInt(std::floor(v));
  const double fx = u - ix;
  const double fy = v - iy;
  const std::int32_t x0 = Clamp(ix, 0, width - 1);
  const std::int32_t y0 = Clamp(iy, 0, height - 1);
  const std::int32_t x1 = Clamp(x0 + 1, 0, width - 1);
  const std::int32_t y1 = Clamp(y0 + 1, 0, height - 1);
  const double fxy = fx * fy;
  return {{in[y0 * width + x0], in[y0 * width + x1], in[y1 * width + x1], in[y1 * width + x0]},
          {((1.0 - fx) - fy) + fxy, fx - fxy, fxy, fy - fxy}};
}

}  // namespace

PackedPixel RotBlurSCombine(const PackedPixel* in, std::int32_t width, std::int32_t height,
                            double u1, double v1, double u2, double v2) {
  const Neighbourhood taps[2] = {Bilinear(in, width, height, u1, v1),
                                 Bilinear(in, width, height, u2, v2)};
  // The eight weighted samples, tap 1 then tap 2, summed left to right.
  Channels c[8];
  double w[8];
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 4; ++k) {
      c[t * 4 + k] = Split(taps[t].sample[k]);
      w[t * 4 + k] = taps[t].weight[k];
    }
  }
  double total = c[0].alpha * w[0];
  for (int k = 1; k < 8; ++k) total += c[k].alpha * w[k];

  if (total == 0) {
    double ch2 = w[0] * c[0].ch2, ch1 = w[0] * c[0].ch1, ch0 = w[0] * c[0].ch0;
    for (int k = 1; k < 8; ++k) {
      ch2 += w[k] * c[k].ch2;
      ch1 += w[k] * c[k].ch1;
      ch0 += w[k] * c[k].ch0;
    }
    return PackTruncated(0.0, 0.5 * ch2, 0.5 * ch1, 0.5 * ch0);
  }
  double ch2 = (w[0] * c[0].ch2) * c[0].alpha;
  double ch1 = (w[0] * c[0].ch1) * c[0].alpha;
  double ch0 = (w[0] * c[0].ch0) * c[0].alpha;
  for (int k = 1; k < 8; ++k) {
    ch2 += (w[k] * c[k].ch2) * c[k].alpha;
    ch1 += (w[k] * c[k].ch1) * c[k].alpha;
    ch0 += (w[k] * c[k].ch0) * c[k].alpha;
  }
  return PackTruncated(0.5 * total, ch2 / total, ch1 / total, ch0 / total);
}

namespace {

inline void RotBlurSKernel(const RotBlurSPass& p, const PackedPixel* in, PackedPixel* out,
                           std::int32_t i) {
  const std::int32_t x = i % p.width;
  const std::int32_t y = (i - x) / p.width;
  const double dx = x - p.cx, dy = y - p.cy;
  const double u1 = (p.c1 * dx + p.s1 * dy) + p.cx;
  const double v1 = (p.c1 * dy - p.s1 * dx) + p.cy;
  const double u2 = (p.c2 * dx + p.s2 * dy) + p.cx;
  const double v2 = (p.c2 * dy - p.s2 * dx) + p.cy;
  out[i] = RotBlurSCombine(in, p.width, p.height, u1, v1, u2, v2);
}

}  // namespace

std::int32_t RotBlurSSampleCount(std::int32_t width, std::int32_t height, double angle,
                                 double offsetX, double offsetY, double stepExponent) {
  const double cx = width * 0.5 + offsetX;
  const double cy = height * 0.5 + offsetY;
  const double e = std::fabs(stepExponent);
  const double radius = TopLeftRadiusEstimate(cx, cy, width, height);
  const double lambda = Log2Quotient(radius * Radians(angle));
  return PowerOfTwoCount(-std::floor(e - lambda));
}

// A tap of row y lies at (c*dy - s*dx) + cy, dy*(c - 1) - dx*s rows from y
// in exact arithmetic; its rows are the floor of that and the one below.
std::int32_t RotBlurSReach(const RotBlurSPass& p) {
  const double dx = FarthestOffset(p.cx, p.width), dy = FarthestOffset(p.cy, p.height);
  const double d1 = dy * std::fabs(p.c1 - 1.0) + dx * std::fabs(p.s1);
  const double d2 = dy * std::fabs(p.c2 - 1.0) + dx * std::fabs(p.s2);
  return BilinearTapReach(d1 > d2 ? d1 : (d2 >= d1 ? d2 : NAN));
}

bool RotBlurS(PackedPixel* buffer, std::int32_t width, std::int32_t height, double angle,
              double offsetX, double offsetY, double bias, double stepExponent) {
  const double cx = width * 0.5 + offsetX;
  const double cy = height * 0.5 + offsetY;
  const double p = bias / 100.0;
  const double theta = Radians(angle);

  const auto plan = [&](std::int32_t) {
    return RotBlurSSampleCount(width, height, angle, offsetX, offsetY, stepExponent);
  };

  const auto passValues = [&](int j, std::int32_t samples) {
    const double delta = theta / (samples - 1);
    const std::int32_t m = samples >> j;  // N/2, N/4, ..., 1
    const std::int32_t h = m / 2;         // 0 in the last pass
    const double shift = (h * delta) * p;
    const double halfSpread = (theta / m) * 0.25;
    const double a1 = shift + halfSpread, a2 = shift - halfSpread;
    return RotBlurSPass{.width = width,
                        .height = height,
                        .cx = cx,
                        .cy = cy,
                        .c1 = std::cos(a1),
                        .s1 = std::sin(a1),
                        .c2 = std::cos(a2),
                        .s2 = std::sin(a2)};
  };

  return RunInPlaceBlur(
      buffer, width, height, angle, plan, passValues,
      FastOrReferenceBlock<RotBlurSBlockFast, RotBlurSKernel>(ActiveKernelLevel()), RotBlurSReach);
}

}  // namespace kessrond
