// The one way a real value becomes an integer anywhere in the filters.
#pragma once

#include <cstdint>

namespace kessrond {

constexpr std::int32_t kInvalidInt = INT32_MIN;
constexpr double kPi = 3.141592653589793;

// Truncation toward zero; a NaN, an infinity or a value whose truncation lies
// outside the signed 32-bit range gives -2147483648. The range test comes
// first, so the cast itself is always defined.
inline std::int32_t TruncToInt(double v) {
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<std::int32_t>(v);
  return kInvalidInt;
}

inline std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Degrees to radians, the product formed first.
inline double Radians(double degrees) { return (degrees * kPi) / 180.0; }

}  // namespace kessrond
