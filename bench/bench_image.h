// The benchmarks' picture, which looks like real content rather than noise
// or a flat field: smooth colour gradients, opaque and translucent shapes, a
// transparent hole, and a little grain, the same for every seed and size.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/pixel.h"

namespace kessrond {
namespace bench {

inline std::uint32_t Grain(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + seed) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

inline std::vector<PackedPixel> MakeBenchImage(std::int32_t width, std::int32_t height,
                                               std::uint32_t seed = 1) {
  std::vector<PackedPixel> image(static_cast<std::size_t>(width) *
                                 static_cast<std::size_t>(height));
  const double w = width, h = height;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const double u = x / w, v = y / h;
      double r = 255.0 * u, g = 255.0 * v, b = 255.0 * (0.5 + 0.5 * std::sin(6.0 * (u + v)));
      double a = 255.0;
      // A ring, a disc and a bar over the gradient.
      const double dx = u - 0.3, dy = (v - 0.4) * h / w;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (std::fabs(d - 0.18) < 0.02) r = 250.0, g = 240.0, b = 40.0;
      if (d < 0.08) r = 20.0, g = 30.0, b = 200.0, a = 160.0;
      if (u > 0.6 && u < 0.9 && v > 0.2 && v < 0.35) r = 230.0, g = 60.0, b = 50.0;
      const double ex = (u - 0.72) / 0.1, ey = (v - 0.7) / 0.12;
      if (ex * ex + ey * ey < 1.0) a = 0.0;  // transparent hole
      // Stripes that blur visibly, and grain.
      if (v > 0.85 && (x / 16) % 2 == 0) r = g = b = 250.0;
      const std::uint32_t n =
          Grain(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed);
      const double jitter = static_cast<double>(n & 31u) - 16.0;
      auto channel = [&](double c) {
        const double t = c + jitter;
        return static_cast<std::uint32_t>(t < 0.0 ? 0.0 : (t > 255.0 ? 255.0 : t));
      };
      image[static_cast<std::size_t>(y) * width + x] =
          Pack(static_cast<std::uint32_t>(a), channel(r), channel(g), channel(b));
    }
  }
  return image;
}

}  // namespace bench
}  // namespace kessrond
