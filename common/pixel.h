// Pixels as the host lays them out: one 32-bit word per pixel, alpha in bits
// 24-31 and three colour channels in bits 16-23, 8-15 and 0-7 (not
// premultiplied), rows from the top with no gap between them.
#pragma once

#include <cstdint>

namespace kessrond {

using PackedPixel = std::uint32_t;

// The four 8-bit fields of a pixel, alpha first.
struct Channels {
  std::uint32_t alpha, ch2, ch1, ch0;
};

inline Channels Split(PackedPixel p) {
  return {p >> 24, (p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu};
}

// Each field must already lie in 0..255.
inline PackedPixel Pack(std::uint32_t alpha, std::uint32_t ch2, std::uint32_t ch1,
                        std::uint32_t ch0) {
  return (alpha << 24) | (ch2 << 16) | (ch1 << 8) | ch0;
}

}  // namespace kessrond
