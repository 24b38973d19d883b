// The arithmetic of the rotational hard blur from the turn on, shared by its
// reference kernel (remap/rot_hard_blur.cpp) and its fast ones (remap/fast/).
#pragma once

#include <cmath>
#include <cstdint>

#include "common/convert.h"
#include "common/pixel.h"
#include "remap/calls.h"
#include "remap/weight_table.h"

namespace kessrond {

namespace rot_hard {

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

// Pixel i at offset (dx, dy) from the centre, turned by the angle with
// sine s and cosine co.
inline void Write(const RotHardBlurCall& c, std::int32_t i, double dx, double dy, double s,
                  double co) {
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

}  // namespace rot_hard

}  // namespace kessrond
