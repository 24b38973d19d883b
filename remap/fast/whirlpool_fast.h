// The fast row kernel of the whirlpool, beside the reference one in
// remap/whirlpool.cpp. The turn of a pixel depends only on dx*dx + dy*dy,
// and the centre lies on a whole column, so the pixels at cx - k and cx + k
// of a row have the very same turn: their sine, cosine and exponential are
// computed once for both. Every value is the reference kernel's, formed the
// same way, so the words written are the same.
#pragma once

#include <cstdint>

#include "common/pixel.h"
#include "remap/calls.h"

namespace kessrond {

// Runs the parallel row loop with the kernel level in force. Returns false,
// having done nothing, at the reference level.
bool WhirlpoolFast(const WhirlpoolCall& call);

}  // namespace kessrond
