// The single-pass remapping filters. Each reads `source` and writes every
// pixel of `destination` (W x H pixels each, not overlapping) in one
// parallel loop and returns the address of the image that holds the result:
// the source when its amount argument is 0 (nothing read or written), the
// destination otherwise. A null image, both sizes negative, or a byte size
// of 2^31 or more touches nothing and returns the source.
#pragma once

#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

// Concentric rings turned about (W div 2 + offsetX, H div 2 + offsetY) by
// profile-driven angles (`angle` degrees per unit of profile), bilinear.
[[nodiscard]] const PackedPixel* RotHardBlur(const PackedPixel* source, PackedPixel* destination,
                                             std::int32_t width, std::int32_t height, double angle,
                                             double radius, double offsetX, double offsetY,
                                             std::int32_t count, double uniformity, double curve,
                                             double balance, std::int32_t seed);

// Twist about (W div 2 + offsetX, H div 2 + offsetY); mode 0 grows the turn
// with the square of the distance, any other mode lets it fall off.
[[nodiscard]] const PackedPixel* Whirlpool(const PackedPixel* source, PackedPixel* destination,
                                           std::int32_t width, std::int32_t height, double angle,
                                           double radius, std::int32_t offsetX,
                                           std::int32_t offsetY, std::int32_t mode);

// Wedges about (W/2 + offsetX, H/2 + offsetY) scaled by profile-driven
// factors, `count` profile cycles per turn.
[[nodiscard]] const PackedPixel* RadHardBlur(const PackedPixel* source, PackedPixel* destination,
                                             std::int32_t width, std::int32_t height,
                                             double strength, double offsetX, double offsetY,
                                             std::int32_t count, double uniformity, double curve,
                                             double balance, std::int32_t seed);

// Bands parallel to `direction` (radians) shifted along it by
// profile-driven displacements.
[[nodiscard]] const PackedPixel* DirHardBlur(const PackedPixel* source, PackedPixel* destination,
                                             std::int32_t width, std::int32_t height,
                                             double strength, std::int32_t segmentWidth,
                                             double direction, double uniformity, double curve,
                                             double balance, std::int32_t seed);

}  // namespace kessrond
