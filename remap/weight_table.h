// The 256 x 256 integer bilinear weights of the rotational hard blur, built
// once per loaded module on first use.
#pragma once

#include <cstdint>

namespace kessrond {

using WeightRows = std::int32_t[256][256];

// The complete table, built on the first call (safely, whatever thread gets
// there first); every later call returns the same table unchanged.
const WeightRows& WeightTable();

// Whether the table has been built yet (for tests).
bool WeightTableBuilt();

}  // namespace kessrond
