// Placeholder until the filter is built: follows the in-place result
// convention and changes nothing.
#include "smooth/smooth.h"

namespace kessrond {

bool RadBlur(PackedPixel* buffer, std::int32_t width, std::int32_t height, double amount,
             double offsetX, double offsetY, double zoomBias) {
  return true;
}

}  // namespace kessrond
