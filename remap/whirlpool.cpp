// Placeholder until the filter is built: follows the pointer result
// convention and writes nothing.
#include "remap/remap.h"
#include "remap/two_buffer.h"

namespace kessrond {

const PackedPixel* Whirlpool(const PackedPixel* source, PackedPixel* destination,
                             std::int32_t width, std::int32_t height, double angle, double radius,
                             std::int32_t offsetX, std::int32_t offsetY, std::int32_t mode) {
  return RunTwoBufferFilter(source, destination, width, height, angle, [](std::int32_t) {});
}

}  // namespace kessrond
