// Which W x H images a filter may touch at all.
#pragma once

#include <cstdint>

namespace kessrond {

// Pixel count of a W x H image whose byte size must fit in a signed 32-bit
// integer. A width or height of 0 or below (only one of them) is an empty
// image: 0. Both negative, or a byte size of 2^31 or more: -1, and the call
// must not touch any memory. Computed in 64 bits, so nothing overflows.
[[nodiscard]] inline std::int32_t CheckedPixelCount(std::int32_t width, std::int32_t height) {
  if (width < 0 && height < 0) return -1;
  if (width <= 0 || height <= 0) return 0;
  const std::int64_t n = static_cast<std::int64_t>(width) * height;
  if (n > INT32_MAX / 4) return -1;  // byte size W*H*4 of 2^31 or more
  return static_cast<std::int32_t>(n);
}

}  // namespace kessrond
