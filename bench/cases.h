// The parameter values every benchmark of a filter uses, by name, and a
// call of a filter on one image from them: what the Google Benchmark cases
// and the comparison driver share.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "api/filter_call.h"
#include "api/signatures.h"
#include "common/pixel.h"

namespace kessrond {
namespace bench {

// Parameter values by name; a later value of a name replaces an earlier
// one. Parameters not named are 0; a radius of 0 is half the image height.
using Settings = std::vector<std::pair<std::string_view, double>>;

// What a filter's benchmarks all share beyond the amount: the hard blurs'
// structure and profile, the whirlpool's radius and mode.
inline Settings BaseSettings(std::string_view filter) {
  Settings s;
  if (filter == "Whirlpool") return {{"radius", 0}, {"mode", 1}};
  if (filter == "RotHardBlur")
    s = {{"radius", 0}, {"count", 8}};
  else if (filter == "RadHardBlur")
    s = {{"count", 12}};
  else if (filter == "DirHardBlur")
    s = {{"segmentWidth", 40}, {"direction", 0.5}};
  else
    return s;
  s.insert(s.end(), {{"uniformity", 0.3}, {"curve", 0.5}, {"balance", 0}, {"seed", 7}});
  return s;
}

// The arguments of `filter` on `image` (in place) or from `image` into `out`.
inline CallValues MakeCall(const Signature& filter, const Settings& settings, PackedPixel* image,
                           PackedPixel* out, std::int32_t width, std::int32_t height) {
  CallValues v{};
  v.pixels[1] = image;
  if (!filter.InPlace()) v.pixels[2] = out;
  v.integers[filter.width] = width;
  v.integers[filter.height] = height;
  for (const auto& [name, value] : settings)
    v.Set(filter, name, name == "radius" && value == 0 ? height * 0.5 : value);
  return v;
}

inline std::size_t PlaceOf(const Signature& filter) {
  return static_cast<std::size_t>(&filter - kSignatures.begin());
}

}  // namespace bench
}  // namespace kessrond
