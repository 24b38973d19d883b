// Placeholder until the filter is built: follows the in-place result
// convention and changes nothing.
#include "smooth/smooth.h"

namespace kessrond {

bool RotBlurS(PackedPixel* buffer, std::int32_t width, std::int32_t height, double angle,
              double offsetX, double offsetY, double bias, double stepExponent) {
  return true;
}

}  // namespace kessrond
