// The rotational hard blur's reference arithmetic from the turn on, shared
// by its fast kernels (remap/fast/rot_hard_blur_*.cpp): the turned
// position, its floor and 8-bit fractions, the clamped neighbours, the
// table weights and the packed blend, exactly as in remap/rot_hard_blur.cpp.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/convert.h"
#include "remap/fast/rot_hard_blur_fast.h"

namespace kessrond {
namespace fast {
namespace rot_hard {

inline std::int32_t FloorIndex(double f) {
  if (f >= 2147483647.0) return INT32_MAX;
  if (f <= -2147483648.0) return INT32_MIN;
  return TruncToInt(f);
}

inline std::int32_t Fraction(double s, double f) { return Clamp(TruncToInt((s - f) * 256), 0, 255); }

// The reference kernel from the turn on: pixel i at offset (dx, dy) turned
// by the angle with sine s and cosine co.
inline void Write(const RotHardBlurCall& c, std::int32_t i, double dx, double dy, double s, double co) {
  const double sx = (co * dx + s * dy) + c.cx;
  const double sy = (dy * co - dx * s) + c.cy;
  if (!std::isfinite(sx) || !std::isfinite(sy)) {
    c.destination[i] = c.source[i];
    return;
  }
  const double floorX = std::floor(sx), floorY = std::floor(sy);
  const std::int32_t ix = FloorIndex(floorX), iy = FloorIndex(floorY);
  const std::int32_t fx = Fraction(sx, floorX), fy = Fraction(sy, floorY);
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
  const std::uint32_t m = 0x00FF00FFu;
  const std::uint32_t lo = w00 * (p00 & m) + w10 * (p10 & m) + w11 * (p11 & m) + w01 * (p01 & m);
  const std::uint32_t hi = w00 * ((p00 >> 8) & m) + w10 * ((p10 >> 8) & m) +
                           w11 * ((p11 >> 8) & m) + w01 * ((p01 >> 8) & m);
  c.destination[i] = (((lo >> 8) ^ hi) & m) ^ hi;
}

}  // namespace rot_hard
}  // namespace fast
}  // namespace kessrond
