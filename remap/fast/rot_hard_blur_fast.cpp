#include "remap/fast/rot_hard_blur_fast.h"

#include <cmath>
#include <cstdint>

#include "common/convert.h"
#include "common/kernel_level.h"
#include "common/parallel_blocks.h"
#include "remap/segment_profile.h"

namespace kessrond {
namespace {

inline std::int32_t FloorIndex(double f) {
  if (f >= 2147483647.0) return INT32_MAX;
  if (f <= -2147483648.0) return INT32_MIN;
  return TruncToInt(f);
}

inline std::int32_t Fraction(double s, double f) { return Clamp(TruncToInt((s - f) * 256), 0, 255); }

// The reference kernel from the turn on: pixel i at offset (dx, dy) turned
// by the angle with sine s and cosine co.
inline void Write(const RotHardBlurFastCall& c, std::int32_t i, double dx, double dy, double s, double co) {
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

// Columns [xa, xb) of row y, the first at index i0. `twice` is 2 cx.
void RowRun(const RotHardBlurFastCall& c, std::int64_t twice, std::int32_t y, std::int32_t xa,
            std::int32_t xb, std::int32_t i0) {
  const double dy = y - c.cy;
  for (std::int32_t x = xa; x < xb; ++x) {
    const std::int64_t mirror = twice - x;  // the column with the same distance
    const bool paired = mirror >= xa && mirror < xb;
    if (paired && mirror < x) continue;  // written together with its mirror
    const double dx = x - c.cx;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double position = (r * c.inverseRadius) * c.count;
    const double v = SegmentProfile(-1, c.seed, position, c.uniformity, c.curve, c.balance);
    const double theta = v * c.thetaMax;
    const double s = std::sin(theta), co = std::cos(theta);
    Write(c, i0 + (x - xa), dx, dy, s, co);
    if (paired && mirror > x) {
      const std::int32_t mx = static_cast<std::int32_t>(mirror);
      // mx - cx is exactly -dx: both are multiples of one half below 2^31.
      Write(c, i0 + (mx - xa), mx - c.cx, dy, s, co);
    }
  }
}

}  // namespace

bool RotHardBlurFast(const RotHardBlurFastCall& c) {
  if (ActiveKernelLevel() == KernelLevel::kReference) return false;
  if (c.width <= 0 || c.height <= 0) return true;  // no pixel to visit
  const double twice = c.cx * 2;
  if (!(std::fabs(c.cx) < 1073741824.0) || std::floor(twice) != twice) return false;
  const std::int64_t twiceInt = static_cast<std::int64_t>(twice);
  ParallelBlocks(c.width * c.height, [&](std::int32_t begin, std::int32_t end) {
    std::int32_t y = begin / c.width;
    std::int32_t x = begin - y * c.width;
    for (std::int32_t i = begin; i < end; ++y, x = 0) {
      const std::int32_t count = end - i < c.width - x ? end - i : c.width - x;
      RowRun(c, twiceInt, y, x, x + count, i);
      i += count;
    }
  });
  return true;
}

}  // namespace kessrond
