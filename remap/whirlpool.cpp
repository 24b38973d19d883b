// Whirlpool: every pixel reads the source at its offset from the centre
// turned back by an angle that depends on its distance from the centre,
// rounded to the nearest pixel and clamped to the edge. Rows are shared out
// among the threads; each row is written from left to right.
#include <cmath>

#include "common/convert.h"
#include "common/parallel.h"
#include "common/pixel.h"
#include "remap/calls.h"
#include "remap/fast/remap_fast.h"
#include "remap/remap.h"
#include "remap/two_buffer.h"

namespace kessrond {
namespace {

void WhirlpoolRow(const WhirlpoolCall& c, std::int32_t y) {
  const double dy = y - c.cy;
  const double dy2 = dy * dy;
  const std::int32_t row = y * c.width;
  for (std::int32_t x = 0; x < c.width; ++x) {
    const double dx = x - c.cx;
    const double r = std::sqrt(dx * dx + dy2);
    const double q = r * c.inverseRadius;
    const double theta = c.quadratic ? (q * q) * c.angle : std::exp(q * (-4.0)) * c.angle;
    const double s = std::sin(theta), k = std::cos(theta);
    // A coordinate that is not a number or leaves the 32-bit range converts
    // to -2147483648 and so clamps to 0, like any other one below the edge.
    const std::int32_t sx = Clamp(TruncToInt(((s * dy + k * dx) + c.cx) + 0.5), 0, c.width - 1);
    const std::int32_t sy = Clamp(TruncToInt(((dy * k - dx * s) + c.cy) + 0.5), 0, c.height - 1);
    c.destination[row + x] = c.source[sy * c.width + sx];
  }
}

}  // namespace

const PackedPixel* Whirlpool(const PackedPixel* source, PackedPixel* destination,
                             std::int32_t width, std::int32_t height, double angle, double radius,
                             std::int32_t offsetX, std::int32_t offsetY, std::int32_t mode) {
  return RunTwoBufferFilter(source, destination, width, height, angle, [&](std::int32_t n) {
    // Each centre coordinate is a sum of two 32-bit integers, formed in
    // double so that it is exact and cannot overflow.
    const WhirlpoolCall c{.source = source,
                          .destination = destination,
                          .width = width,
                          .height = height,
                          .angle = Radians(angle),
                          .inverseRadius = 1.0 / radius,
                          .cx = static_cast<double>(width / 2) + static_cast<double>(offsetX),
                          .cy = static_cast<double>(height / 2) + static_cast<double>(offsetY),
                          .quadratic = mode == 0};
    // The fast row kernel at every level but the reference one; the same words.
    if (n > 0 && WhirlpoolFast(c)) return;
    // An empty image (one size 0 or below) has no row to visit.
    ParallelRows(n > 0 ? height : 0, width, [&](std::int32_t y) { WhirlpoolRow(c, y); });
  });
}

}  // namespace kessrond
