// Placeholder until the filter is built: follows the pointer result
// convention and writes nothing.
#include "remap/remap.h"
#include "remap/two_buffer.h"

namespace kessrond {

const PackedPixel* RadHardBlur(const PackedPixel* source, PackedPixel* destination,
                               std::int32_t width, std::int32_t height, double strength,
                               double offsetX, double offsetY, std::int32_t count,
                               double uniformity, double curve, double balance, std::int32_t seed) {
  return RunTwoBufferFilter(source, destination, width, height, strength, [](std::int32_t) {});
}

}  // namespace kessrond
