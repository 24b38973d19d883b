// Why a filter call gives the picture back unchanged, in words for the
// warning the tool prints, and how many passes a multi-pass blur makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/filters.h"

namespace kessrond_tool {

// For the in-place blurs, which give no sign of an early out: a reason
// when these values leave the picture as it is, empty when they blur it.
// Other filters: empty (see UnchangedReason).
std::string InPlaceEarlyOut(const Filter& filter, const std::vector<double>& values,
                            std::int32_t width, std::int32_t height);

// A reason for a call whose result is known to equal its input.
std::string UnchangedReason(const Filter& filter, const std::vector<double>& values,
                            std::int32_t width, std::int32_t height);

// The passes a multi-pass blur makes with these values (0 for the
// single-pass filters and for an early out).
int PassCount(const Filter& filter, const std::vector<double>& values, std::int32_t width,
              std::int32_t height);

}  // namespace kessrond_tool
