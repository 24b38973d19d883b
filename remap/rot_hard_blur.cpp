// Rotational hard blur: concentric rings turned about the centre by the
// profile value at their radius, sampled bilinearly with the integer
// weights of the weight table, two channels per multiplication.
#include <cmath>

#include "common/convert.h"
#include "common/parallel.h"
#include "remap/fast/rot_hard_blur_fast.h"
#include "remap/remap.h"
#include "remap/rot_hard_blur.h"
#include "remap/segment_profile.h"
#include "remap/two_buffer.h"
#include "remap/weight_table.h"

namespace kessrond {
namespace {

// The pixel column (or row) of a finite floor `f`; a floor beyond the
// 32-bit range counts as beyond the image on its own side, so the clamp
// that follows puts it on the nearest edge.
inline std::int32_t FloorIndex(double f) {
  if (f >= 2147483647.0) return INT32_MAX;
  if (f <= -2147483648.0) return INT32_MIN;
  return TruncToInt(f);
}

// The 8-bit fraction of `s` above its floor `f`; a fraction that rounds up
// to a whole (a coordinate a rounding error below a whole number) stays at
// 255, so a table index never leaves 0..255.
inline std::int32_t Fraction(double s, double f) {
  return Clamp(TruncToInt((s - f) * 256), 0, 255);
}

inline void RotHardBlurKernel(const RotHardBlurCall& c, std::int32_t i) {
  const std::int32_t x = i % c.width, y = i / c.width;
  const double dx = x - c.cx, dy = y - c.cy;
  const double r = std::sqrt(dx * dx + dy * dy);
  const double position = (r * c.inverseRadius) * c.count;
  const double v = SegmentProfile(-1, c.seed, position, c.uniformity, c.curve, c.balance);
  const double theta = v * c.thetaMax;
  const double s = std::sin(theta), co = std::cos(theta);
  const double sx = (co * dx + s * dy) + c.cx;
  const double sy = (dy * co - dx * s) + c.cy;

  // A turned position that is not a number or infinite (a turn angle or a
  // profile value that is not finite, a radius of 0): the pixel keeps its
  // own source colour.
  if (!std::isfinite(sx) || !std::isfinite(sy)) {
    c.destination[i] = c.source[i];
    return;
  }

  const double floorX = std::floor(sx), floorY = std::floor(sy);
  const std::int32_t ix = FloorIndex(floorX), iy = FloorIndex(floorY);
  const std::int32_t fx = Fraction(sx, floorX), fy = Fraction(sy, floorY);

  // Clamped to the edge so a tap never leaves the image; the second column
  // and row follow the clamped first ones.
  const std::int32_t x0 = Clamp(ix, 0, c.width - 1), y0 = Clamp(iy, 0, c.height - 1);
  const std::int32_t x1 = x0 + 1 < c.width ? x0 + 1 : c.width - 1;
  const std::int32_t y1 = y0 + 1 < c.height ? y0 + 1 : c.height - 1;

  const WeightRows& t = *c.weights;
  const std::uint32_t w00 = static_cast<std::uint32_t>(t[255 - fx][255 - fy]);
  const std::uint32_t w10 = static_cast<std::uint32_t>(t[fx][255 - fy]);
  const std::uint32_t w11 = static_cast<std::uint32_t>(t[fx][fy]);
  const std::uint32_t w01 = static_cast<std::uint32_t>(t[255 - fx][fy]);

  const PackedPixel p00 = c.source[y0 * c.width + x0], p10 = c.source[y0 * c.width + x1];
  const PackedPixel p11 = c.source[y1 * c.width + x1], p01 = c.source[y1 * c.width + x0];

  // Two 8-bit channels in two 16-bit lanes per product; the weights add up
  // to 256, so no lane exceeds 255 * 256 and nothing carries across.
  const std::uint32_t m = 0x00FF00FFu;
  const std::uint32_t lo = w00 * (p00 & m) + w10 * (p10 & m) + w11 * (p11 & m) + w01 * (p01 & m);
  const std::uint32_t hi = w00 * ((p00 >> 8) & m) + w10 * ((p10 >> 8) & m) +
                           w11 * ((p11 >> 8) & m) + w01 * ((p01 >> 8) & m);
  c.destination[i] = (((lo >> 8) ^ hi) & m) ^ hi;
}

}  // namespace

const PackedPixel* RotHardBlur(const PackedPixel* source, PackedPixel* destination,
                               std::int32_t width, std::int32_t height, double angle,
                               double radius, double offsetX, double offsetY, std::int32_t count,
                               double uniformity, double curve, double balance, std::int32_t seed) {
  return RunTwoBufferFilter(source, destination, width, height, angle, [&](std::int32_t n) {
    const RotHardBlurCall c{source,
                            destination,
                            width,
                            height,
                            Radians(angle),
                            1 / radius,
                            (width / 2) + offsetX,
                            (height / 2) + offsetY,
                            static_cast<double>(count),
                            uniformity,
                            curve,
                            balance,
                            seed,
                            &WeightTable()};
    // The fast kernel where it applies; the same words either way.
    if (RotHardBlurFast(c)) return;
    ParallelPixels(n, [&](std::int32_t i) { RotHardBlurKernel(c, i); });
  });
}

}  // namespace kessrond
