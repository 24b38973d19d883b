// Rotational hard blur: concentric rings turned about the centre by the
// profile value at their radius, sampled bilinearly with the integer
// weights of the weight table, two channels per multiplication.
#include <cmath>

#include "common/convert.h"
#include "common/parallel.h"
#include "remap/fast/remap_fast.h"
#include "remap/remap.h"
#include "remap/rot_hard_blur.h"
#include "remap/segment_profile.h"
#include "remap/two_buffer.h"
#include "remap/weight_table.h"

namespace kessrond {
namespace {

inline void RotHardBlurKernel(const RotHardBlurCall& c, std::int32_t i) {
  const std::int32_t x = i % c.width, y = i / c.width;
  const double dx = x - c.cx, dy = y - c.cy;
  const double r = std::sqrt(dx * dx + dy * dy);
  const double position = (r * c.inverseRadius) * c.count;
  const double v = SegmentProfile(-1, c.seed, position, c.uniformity, c.curve, c.balance);
  const double theta = v * c.thetaMax;
  const double s = std::sin(theta), co = std::cos(theta);
  rot_hard::Write(c, i, dx, dy, s, co);
}

}  // namespace

const PackedPixel* RotHardBlur(const PackedPixel* source, PackedPixel* destination,
                               std::int32_t width, std::int32_t height, double angle, double radius,
                               double offsetX, double offsetY, std::int32_t count,
                               double uniformity, double curve, double balance, std::int32_t seed) {
  return RunTwoBufferFilter(source, destination, width, height, angle, [&](std::int32_t n) {
    const RotHardBlurCall c{.source = source,
                            .destination = destination,
                            .width = width,
                            .height = height,
                            .thetaMax = Radians(angle),
                            .inverseRadius = 1 / radius,
                            .cx = (width / 2) + offsetX,
                            .cy = (height / 2) + offsetY,
                            .count = static_cast<double>(count),
                            .uniformity = uniformity,
                            .curve = curve,
                            .balance = balance,
                            .seed = seed,
                            .weights = &WeightTable()};
    // The fast kernel where it applies; the same words either way.
    if (RotHardBlurFast(c)) return;
    ParallelPixels(n, [&](std::int32_t i) { RotHardBlurKernel(c, i); });
  });
}

}  // namespace kessrond
