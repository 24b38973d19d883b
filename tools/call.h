// One filter call through the library's C face, as `apply` and `video`
// make it: the call's progress shown on a terminal, a stop asked by a
// signal honoured at the next chunk of work, and the call's flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <kessrond/kessrond.h>

#include "tools/filters.h"
#include "tools/host.h"

namespace kessrond_tool {

// Filters `source` (in place for an in-place filter, which ignores
// `destination`) with `count` parameters and `flags` (KESSROND_KEEP_OPAQUE
// or 0). `*result` is the image that holds the result: the destination,
// or the source for an in-place filter and a two-buffer filter's early out.
// KESSROND_CANCELLED when StopAsked() became true during the call. With
// `report`, the fraction done goes to the progress line (Progress::Fraction).
kessrond_status CallLibrary(const Filter& filter, const ImageRef& source,
                            const ImageRef& destination, const double* values, std::size_t count,
                            unsigned flags, bool report, std::uint32_t** result);

// "RotBlur_S could not obtain its scratch images (out of memory)", or the
// status's own words after the filter's name.
std::string CallFailure(const Filter& filter, kessrond_status status);

}  // namespace kessrond_tool
