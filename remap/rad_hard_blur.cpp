// Radial hard blur: every pixel reads the source along the ray from the
// centre through it, at its distance times a factor that follows the
// segment profile of its angle about the centre. Nearest pixel; a source
// position outside the image gives the transparent word 0.
#include <cmath>

#include "common/convert.h"
#include "common/parallel.h"
#include "common/pixel.h"
#include "remap/calls.h"
#include "remap/fast/remap_fast.h"
#include "remap/remap.h"
#include "remap/segment_profile.h"
#include "remap/two_buffer.h"

namespace kessrond {
namespace {

void RadHardBlurPixel(const RadHardBlurCall& c, std::int32_t i) {
  const std::int32_t x = i % c.width, y = i / c.width;
  const double dx = x - c.cx, dy = y - c.cy;
  // 0 just above the ray pointing left, growing clockwise on the screen to
  // 2 * count on that ray itself.
  const double a = std::atan2(dy, dx);
  const double position = ((a / kPi) + 1) * c.count;
  const double v = SegmentProfile(c.period, c.seed, position, c.uniformity, c.curve, c.balance);
  const double f = 1 - v * c.strength;
  const std::int32_t sx = TruncToInt(((dx * f) + c.cx) + 0.5);
  const std::int32_t sy = TruncToInt(((f * dy) + c.cy) + 0.5);
  // A coordinate that is not a number or leaves the 32-bit range converts
  // to -2147483648 and lands here too.
  const bool inside = sx >= 0 && sx <= c.width - 1 && sy >= 0 && sy <= c.height - 1;
  c.destination[i] = inside ? c.source[sy * c.width + sx] : 0;
}

}  // namespace

const PackedPixel* RadHardBlur(const PackedPixel* source, PackedPixel* destination,
                               std::int32_t width, std::int32_t height, double strength,
                               double offsetX, double offsetY, std::int32_t count,
                               double uniformity, double curve, double balance, std::int32_t seed) {
  return RunTwoBufferFilter(source, destination, width, height, strength, [&](std::int32_t n) {
    // 2 * count wraps in 32 bits like the host's integer product would.
    const std::int32_t period = static_cast<std::int32_t>(2u * static_cast<std::uint32_t>(count));
    const RadHardBlurCall c{.source = source,
                            .destination = destination,
                            .width = width,
                            .height = height,
                            .strength = strength,
                            .cx = offsetX + width * 0.5,
                            .cy = offsetY + height * 0.5,
                            .period = period,
                            .count = static_cast<double>(count),
                            .uniformity = uniformity,
                            .curve = curve,
                            .balance = balance,
                            .seed = seed};
    // The vectorised kernel where the processor has one; the same words.
    if (RadHardBlurFast(c)) return;
    ParallelPixels(n, [&](std::int32_t i) { RadHardBlurPixel(c, i); });
  });
}

}  // namespace kessrond
