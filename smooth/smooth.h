// The multi-pass smooth blurs. Each filters `buffer` (W x H pixels) in place
// and returns false only when it could not obtain its scratch images, in
// which case the buffer is untouched; every other exit, including the early
// outs, returns true. A null buffer, both sizes negative, or a byte size of
// 2^31 or more touches nothing and returns true.
#pragma once

#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

// Rotational blur about (W/2 + offsetX, H/2 + offsetY) by `angle` degrees,
// nearest-pixel taps.
[[nodiscard]] bool RotBlurL(PackedPixel* buffer, std::int32_t width, std::int32_t height,
                            double angle, double offsetX, double offsetY, double bias,
                            double stepExponent);

// The same blur with bilinear taps.
[[nodiscard]] bool RotBlurS(PackedPixel* buffer, std::int32_t width, std::int32_t height,
                            double angle, double offsetX, double offsetY, double bias,
                            double stepExponent);

// Radial (zoom) blur about (W/2 + offsetX, H/2 + offsetY); `amount` is the
// streak length in percent of the distance from the centre.
[[nodiscard]] bool RadBlur(PackedPixel* buffer, std::int32_t width, std::int32_t height,
                           double amount, double offsetX, double offsetY, double zoomBias);

}  // namespace kessrond
