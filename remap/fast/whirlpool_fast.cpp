#include "remap/fast/whirlpool_fast.h"

#include <cmath>
#include <cstdint>

#include "common/convert.h"
#include "common/kernel_level.h"
#include "common/parallel.h"

namespace kessrond {
namespace {

// Writes column x of the row from the turn (s = sin, k = cos) of its
// distance, exactly as the reference kernel forms the source position.
inline void Write(const WhirlpoolCall& c, std::int32_t row, std::int32_t x, double dx, double dy,
                  double s, double k) {
  const std::int32_t sx = Clamp(TruncToInt(((s * dy + k * dx) + c.cx) + 0.5), 0, c.width - 1);
  const std::int32_t sy = Clamp(TruncToInt(((dy * k - dx * s) + c.cy) + 0.5), 0, c.height - 1);
  c.destination[row + x] = c.source[sy * c.width + sx];
}

void Row(const WhirlpoolCall& c, std::int32_t y) {
  const double dy = y - c.cy;
  const double dy2 = dy * dy;
  const std::int32_t row = y * c.width;
  // The centre column as an integer: a whole number of magnitude below
  // 2^33, exact in 64 bits.
  const std::int64_t centre = static_cast<std::int64_t>(c.cx);
  const std::int64_t last = c.width - 1;
  for (std::int32_t x = 0; x < c.width; ++x) {
    const std::int64_t offset = x - centre;  // dx as an integer
    // Left of the centre, a column whose mirror image lies in the row is
    // written together with that mirror image.
    if (offset < 0 && centre - offset <= last) continue;
    const double dx = x - c.cx;
    const double r = std::sqrt(dx * dx + dy2);
    const double q = r * c.inverseRadius;
    const double theta = c.quadratic ? (q * q) * c.angle : std::exp(q * (-4.0)) * c.angle;
    const double s = std::sin(theta), k = std::cos(theta);
    Write(c, row, x, dx, dy, s, k);
    // dx * dx, and with it everything up to the turn, is the same for -dx.
    if (offset > 0 && centre - offset >= 0) {
      const std::int32_t mirror = static_cast<std::int32_t>(centre - offset);
      Write(c, row, mirror, mirror - c.cx, dy, s, k);
    }
  }
}

}  // namespace

bool WhirlpoolFast(const WhirlpoolCall& c) {
  if (ActiveKernelLevel() == KernelLevel::kReference) return false;
  ParallelRows(c.height, c.width, [&](std::int32_t y) { Row(c, y); });
  return true;
}

}  // namespace kessrond
