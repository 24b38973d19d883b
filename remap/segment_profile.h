// The segmented, pseudo-randomly varied profile that drives the hard blurs:
// a pure function of its arguments, safe to call from any thread.
#pragma once

#include <cstdint>

namespace kessrond {

// Size draw of segment n for `seed`: one of 0, 0.001, ..., 0.999.
double SegmentRandom(std::int32_t seed, std::int32_t n);

// Profile value at `position` (in segment units). period >= 1 repeats the
// segment numbers every `period` segments; 0 or below never repeats.
double SegmentProfile(std::int32_t period, std::int32_t seed, double position, double uniformity,
                      double curve, double balance);

}  // namespace kessrond
