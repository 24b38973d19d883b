// Placeholder until the profile is built.
#include "remap/segment_profile.h"

namespace kessrond {

double SegmentRandom(std::int32_t, std::int32_t) { return 0.0; }

double SegmentProfile(std::int32_t, std::int32_t, double, double, double, double) { return 0.0; }

}  // namespace kessrond
