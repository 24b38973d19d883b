// What the three multi-pass blurs share: the checks and scratch images
// around the passes, the power-of-two sample count, and running the passes
// from one scratch image into the other.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/convert.h"
#include "common/image_size.h"
#include "common/kernel_level.h"
#include "common/parallel_blocks.h"
#include "common/pixel.h"
#include "common/scratch.h"

namespace kessrond {

// ln(x) / ln 2, both natural logarithms, as the sample counts are derived.
inline double Log2Quotient(double x) { return std::log(x) / std::log(2.0); }

// 2^exponent through the truncating conversion: 0 for exponents of -1 and
// below, -2147483648 for 31 and above or a NaN.
inline std::int32_t PowerOfTwoCount(double exponent) {
  return TruncToInt(std::pow(2.0, exponent));
}

// Radius estimate of the bilinear rotational blur and the radial blur. The
// squared distance T from the centre to the top-left corner enters both
// maxima (not cx^2 in one and cy^2 in the other), so R is in general larger
// than the distance to the farthest corner: 9 x 7 centred gives sqrt(65).
inline double TopLeftRadiusEstimate(double cx, double cy, std::int32_t width, std::int32_t height) {
  const double t = cx * cx + cy * cy;
  const double ex = (cx - width) * (cx - width);
  const double ey = (cy - height) * (cy - height);
  const double a = t > ex ? t : ex;
  const double b = ey < t ? t : ey;
  return std::sqrt(a + b);
}

// One output field of a real-valued combine: the truncating conversion,
// kept to 0..255 so that a meaningless value (a NaN, or weights from a tap
// whose position lies beyond the 32-bit range) cannot spill into the
// neighbouring fields. Sound inputs already lie in 0..255.
inline std::uint32_t TruncatedField(double v) {
  return static_cast<std::uint32_t>(Clamp(TruncToInt(v), 0, 255));
}

inline PackedPixel PackTruncated(double alpha, double ch2, double ch1, double ch0) {
  return Pack(TruncatedField(alpha), TruncatedField(ch2), TruncatedField(ch1), TruncatedField(ch0));
}

// Number of passes of a sample count N = 2^k (N >= 2).
inline int PassCount(std::int32_t samples) {
  int passes = 0;
  for (std::int32_t m = samples; m >= 2; m /= 2) ++passes;
  return passes;
}

// The `block` of RunInPlaceBlur for a blur whose vectorised code is
// `Fast(level, values, input, output, begin, end)` (false, having done
// nothing, where it does not apply) and whose reference kernel writes pixel
// i with `Kernel(values, input, output, i)`: the vectorised code where the
// processor has it, the reference kernel otherwise; the same words either way.
template <auto Fast, auto Kernel>
auto FastOrReferenceBlock(KernelLevel level) {
  return [level](const auto& values, const PackedPixel* in, PackedPixel* out, std::int32_t begin,
                 std::int32_t end) {
    if (Fast(level, values, in, out, begin, end)) return;
    for (std::int32_t i = begin; i < end; ++i) Kernel(values, in, out, i);
  };
}

// The frame of an in-place multi-pass blur. `plan(n)` derives the per-call
// values and returns the sample count N (0 or below: early out, buffer
// untouched; N = 1 is raised to 2). `passValues(j, N)` then gives the
// per-pass values of pass j = 1 .. log2 N (N >> j is the halving pass
// counter), all of them computed on the calling thread, in ascending j,
// before the passes start. `block(values, input, output, begin, end)`
// writes output pixels [begin, end) of a pass. All passes run in one
// parallel region, each starting once the previous one is written. The
// passes take turns between the caller's buffer and the first scratch
// image: the first pass reads the buffer, odd passes write the scratch
// image and even ones the buffer, and after an odd number of passes a copy
// brings the last one back. Only one block is ever touched, so a call pays
// the first touch of fresh pages for one image, not two. Returns false only
// when the scratch images could not be obtained.
template <class Plan, class PassValues, class Block>
[[nodiscard]] bool RunInPlaceBlur(PackedPixel* buffer, std::int32_t width, std::int32_t height, double amount,
                    const Plan& plan, const PassValues& passValues, const Block& block) {
  const std::int32_t n = CheckedPixelCount(width, height);
  if (n < 0 || (n > 0 && buffer == nullptr)) return true;  // touches no memory
  ScratchImages scratch(n);
  if (!scratch.Obtained()) return false;
  if (amount == 0 || n == 0) return true;
  std::int32_t samples = plan(n);
  if (samples <= 0) return true;
  if (samples < 2) samples = 2;
  const int passes = PassCount(samples);  // 1 to 30
  std::array<decltype(passValues(1, samples)), 31> values;
  for (int j = 1; j <= passes; ++j) values[j - 1] = passValues(j, samples);
  PackedPixel* const image = scratch.First();
  // An odd number of passes ends in the scratch image: one more phase
  // copies it back.
  const int phases = passes % 2 == 1 ? passes + 1 : passes;
  ParallelPhases(phases, n, 1, [&](int phase, std::int32_t begin, std::int32_t end) {
    const int j = phase + 1;
    if (j > passes) {
      CopyPixels(buffer, image, begin, end);
      return;
    }
    const bool odd = j % 2 == 1;
    block(values[j - 1], odd ? buffer : image, odd ? image : buffer, begin, end);
  });
  return true;
}

}  // namespace kessrond
