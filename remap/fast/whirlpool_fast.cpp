#include "remap/fast/remap_fast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/convert.h"
#include "common/kernel_level.h"
#include "common/parallel.h"
#include "remap/fast/mirror_columns.h"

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

// Row y and, where mirror >= 0, row `mirror` = 2 cy - y, whose dy is -dy:
// dy * dy, and with it every turn of the row, is the same for both.
void RowPair(const WhirlpoolCall& c, std::int32_t y, std::int32_t mirror) {
  const double dy = y - c.cy;
  const double dy2 = dy * dy;
  const std::int32_t row = y * c.width;
  const double mirrorDy = mirror - c.cy;
  const std::int32_t mirrorRow = mirror * c.width;
  // Twice the centre column as an integer: the centre is a whole number of
  // magnitude below 2^33, so this is exact in 64 bits.
  const std::int64_t twice = 2 * static_cast<std::int64_t>(c.cx);
  auto write = [&](std::int32_t x, double dx, double s, double k) {
    Write(c, row, x, dx, dy, s, k);
    if (mirror >= 0) Write(c, mirrorRow, x, dx, mirrorDy, s, k);
  };
  for (std::int32_t x = 0; x < c.width; ++x) {
    const std::int32_t mirrorX = MirrorInRun(twice, x, 0, c.width);
    if (mirrorX == kWrittenWithMirror) continue;
    const double dx = x - c.cx;
    const double r = std::sqrt(dx * dx + dy2);
    const double q = r * c.inverseRadius;
    const double theta = c.quadratic ? (q * q) * c.angle : std::exp(q * (-4.0)) * c.angle;
    const double s = std::sin(theta), k = std::cos(theta);
    write(x, dx, s, k);
    // dx * dx, and with it everything up to the turn, is the same for -dx.
    if (mirrorX != kNoMirror) write(mirrorX, mirrorX - c.cx, s, k);
  }
}

}  // namespace

bool WhirlpoolFast(const WhirlpoolCall& c) {
  if (ActiveKernelLevel() == KernelLevel::kReference) return false;
  // The rows from the centre row down (all rows when it lies above the
  // image), each with its mirror image above the centre where that lies in
  // the image, then the rows above the centre that have none. The centre
  // row is a whole number below 2^32 in magnitude: exact in 64 bits.
  const std::int64_t cy = static_cast<std::int64_t>(c.cy), height = c.height;
  const std::int64_t first = std::clamp<std::int64_t>(cy, 0, height);
  const std::int64_t unpaired = std::clamp<std::int64_t>(2 * cy - height + 1, 0, first);
  const std::int32_t paired = static_cast<std::int32_t>(height - first);
  ParallelRows(paired + static_cast<std::int32_t>(unpaired), c.width, [&](std::int32_t i) {
    if (i >= paired) {
      RowPair(c, i - paired, -1);
      return;
    }
    const std::int64_t y = first + i, mirror = 2 * cy - y;
    RowPair(c, static_cast<std::int32_t>(y),
            mirror >= 0 && mirror != y ? static_cast<std::int32_t>(mirror) : -1);
  });
  return true;
}

}  // namespace kessrond
