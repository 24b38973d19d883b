// Directional hard blur: bands parallel to the direction, each shifted along
// it by the profile value at the band's signed distance from the centre
// line; nearest-pixel copies, the word 0 where the shift leaves the image.
#include <cmath>

#include "common/convert.h"
#include "common/parallel.h"
#include "remap/calls.h"
#include "remap/fast/remap_fast.h"
#include "remap/remap.h"
#include "remap/segment_profile.h"
#include "remap/two_buffer.h"

namespace kessrond {
namespace {

inline void DirHardBlurKernel(const DirHardBlurCall& c, std::int32_t i) {
  const std::int32_t x = i % c.width, y = i / c.width;
  const double dx = x - c.halfWidth, dy = y - c.halfHeight;
  // Signed distance from the line through the centre along the direction.
  const double u = dx * c.sinTheta - dy * c.cosTheta;
  const double position = u / c.segmentWidth;
  const double v = SegmentProfile(-1, c.seed, position, c.uniformity, c.curve, c.balance);
  const double d = v * c.strength;
  // Nearest pixel: +0.5 and truncation, so (-1.5, -0.5] still reaches 0; a
  // coordinate that is not finite converts to -2147483648 and lies outside.
  const std::int32_t sx = TruncToInt(((c.cosTheta * d + dx) + c.halfWidth) + 0.5);
  const std::int32_t sy = TruncToInt(((d * c.sinTheta + dy) + c.halfHeight) + 0.5);
  if (sx >= 0 && sx <= c.width - 1 && sy >= 0 && sy <= c.height - 1) {
    c.destination[i] = c.source[sy * c.width + sx];
  } else {
    c.destination[i] = 0;
  }
}

}  // namespace

const PackedPixel* DirHardBlur(const PackedPixel* source, PackedPixel* destination,
                               std::int32_t width, std::int32_t height, double strength,
                               std::int32_t segmentWidth, double direction, double uniformity,
                               double curve, double balance, std::int32_t seed) {
  return RunTwoBufferFilter(source, destination, width, height, strength, [&](std::int32_t n) {
    const DirHardBlurCall c{.source = source,
                            .destination = destination,
                            .width = width,
                            .height = height,
                            .strength = strength,
                            .segmentWidth = static_cast<double>(segmentWidth),
                            .cosTheta = std::cos(direction),
                            .sinTheta = std::sin(direction),
                            .uniformity = uniformity,
                            .curve = curve,
                            .balance = balance,
                            .seed = seed,
                            .halfWidth = width * 0.5,
                            .halfHeight = height * 0.5};
    // The vectorised kernel where the processor has one; the same words.
    if (DirHardBlurFast(c)) return;
    ParallelPixels(n, [&](std::int32_t i) { DirHardBlurKernel(c, i); });
  });
}

}  // namespace kessrond
