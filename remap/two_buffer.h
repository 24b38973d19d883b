// The frame every single-pass filter shares: the early out on a zero amount,
// the checks before any memory is touched, and the pointer result.
#pragma once

#include <cstdint>

#include "common/image_size.h"
#include "common/pixel.h"

namespace kessrond {

// `run(n)` computes the per-call values and runs the one parallel loop over
// the n pixels (n may be 0).
template <class Run>
const PackedPixel* RunTwoBufferFilter(const PackedPixel* source, PackedPixel* destination,
                                      std::int32_t width, std::int32_t height, double amount,
                                      const Run& run) {
  if (amount == 0) return source;
  const std::int32_t n = CheckedPixelCount(width, height);
  if (n < 0 || source == nullptr || destination == nullptr) return source;
  run(n);
  return destination;
}

}  // namespace kessrond
