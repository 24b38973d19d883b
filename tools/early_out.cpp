#include "tools/early_out.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kessrond_tool {
namespace {

bool Is(const Filter& filter, const char* name) { return std::strcmp(filter.name, name) == 0; }

// A parameter's value by name (0 when the filter has none of that name).
double Value(const Filter& filter, const std::vector<double>& values, const char* name) {
  for (std::size_t i = 0; i < filter.params.size() && i < values.size(); ++i)
    if (std::strcmp(filter.params[i].name, name) == 0) return values[i];
  return 0;
}

std::string Setting(const Filter& filter, const std::vector<double>& values, std::size_t i) {
  return std::string(filter.params[i].name) + "=" + FormatNumber(values[i]);
}

// The first reason that the values themselves give: the amount 0, a value
// that is not a finite number, a whole number beyond 32 bits.
std::string ValueReason(const Filter& filter, const std::vector<double>& values) {
  if (!values.empty() && values[0] == 0)
    return Setting(filter, values, 0) + " turns the filter off";
  for (std::size_t i = 0; i < filter.params.size() && i < values.size(); ++i)
    if (!std::isfinite(values[i])) return Setting(filter, values, i) + " is not a finite number";
  for (std::size_t i = 0; i < filter.params.size() && i < values.size(); ++i)
    if (filter.params[i].integer && !(values[i] > -2147483649.0 && values[i] < 2147483648.0))
      return Setting(filter, values, i) + " is beyond the whole numbers the filter takes (32 bits)";
  return "";
}

// Why a multi-pass blur finds no usable sample count, from the length in
// pixels that the samples would span at the farthest corner.
std::string SampleReason(const Filter& filter, const std::vector<double>& v, std::int32_t width,
                         std::int32_t height) {
  const double cx = width * 0.5 + Value(filter, v, "offsetX");
  const double cy = height * 0.5 + Value(filter, v, "offsetY");
  const double far = std::hypot(std::max(std::fabs(cx), std::fabs(cx - width)),
                                std::max(std::fabs(cy), std::fabs(cy - height)));
  double span;
  if (Is(filter, "RadBlur")) {
    const double a = Value(filter, v, "amount") / 100, d = Value(filter, v, "zoomBias");
    if (a * (1 - d) < -2) return "amount and zoomBias give a negative scale factor";
    span = far * std::fabs(a);
  } else {
    const double angle = Value(filter, v, "angle");
    if (angle < 0) return "a negative angle gives no blur";
    span = far * angle * 3.141592653589793 / 180 /
           std::pow(2.0, std::fabs(Value(filter, v, "stepExponent")));
  }
  if (span < 1.5) return "the samples would span less than a pixel even at the farthest corner";
  return "the parameters ask for 2^31 samples or more";
}

}  // namespace

std::string InPlaceEarlyOut(const Filter& filter, const std::vector<double>& values,
                            std::int32_t width, std::int32_t height) {
  if (!filter.inPlace ||
      !kessrond_leaves_unchanged(filter.id, width, height, values.data(), values.size()))
    return "";
  // A blur that finds no usable sample count makes no pass at all; the
  // nearest-sample blur's only pass with two samples may instead turn both
  // taps by 0, which leaves the picture as it is.
  if (kessrond_pass_count(filter.id, width, height, values.data(), values.size()) > 0)
    return "the arc at the farthest corner is too short for a second sample";
  const std::string reason = ValueReason(filter, values);
  return reason.empty() ? SampleReason(filter, values, width, height) : reason;
}

std::string UnchangedReason(const Filter& filter, const std::vector<double>& values,
                            std::int32_t width, std::int32_t height) {
  std::string reason = InPlaceEarlyOut(filter, values, width, height);
  if (reason.empty()) reason = ValueReason(filter, values);
  if (reason.empty())
    reason = "the parameters move no pixel (a centre far outside the picture, for instance)";
  return reason;
}

int PassCount(const Filter& filter, const std::vector<double>& values, std::int32_t width,
              std::int32_t height) {
  return kessrond_pass_count(filter.id, width, height, values.data(), values.size());
}

}  // namespace kessrond_tool
