#include "tools/early_out.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "smooth/passes.h"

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

// The sample count N a multi-pass blur derives (before 1 is raised to 2);
// `known` is false for the other filters.
std::int32_t SampleCount(const Filter& filter, const std::vector<double>& v, std::int32_t width,
                         std::int32_t height, bool& known) {
  known = true;
  const double offsetX = Value(filter, v, "offsetX"), offsetY = Value(filter, v, "offsetY");
  if (Is(filter, "RotBlur_L"))
    return kessrond::RotBlurLSampleCount(width, height, Value(filter, v, "angle"), offsetX, offsetY,
                                         Value(filter, v, "stepExponent"));
  if (Is(filter, "RotBlur_S"))
    return kessrond::RotBlurSSampleCount(width, height, Value(filter, v, "angle"), offsetX, offsetY,
                                         Value(filter, v, "stepExponent"));
  if (Is(filter, "RadBlur"))
    return kessrond::RadBlurSampleCount(width, height, Value(filter, v, "amount"), offsetX, offsetY,
                                        Value(filter, v, "zoomBias"));
  known = false;
  return 0;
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
  bool known = false;
  const std::int32_t n = SampleCount(filter, values, width, height, known);
  if (!known) return "";
  if (n <= 0) {
    const std::string reason = ValueReason(filter, values);
    return reason.empty() ? SampleReason(filter, values, width, height) : reason;
  }
  // The nearest-sample blur's only pass with two samples turns both taps
  // by 0; where that leaves the picture as it is, nothing is to be done.
  if (Is(filter, "RotBlur_L") && n <= 2 &&
      kessrond::RotBlurLPassLeavesImage(kessrond::RotBlurLPassValues(
          width, height, Value(filter, values, "angle"), Value(filter, values, "offsetX"),
          Value(filter, values, "offsetY"), Value(filter, values, "bias"), 1, 2)))
    return "the arc at the farthest corner is too short for a second sample";
  return "";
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
  bool known = false;
  std::int32_t n = SampleCount(filter, values, width, height, known);
  if (!known || n <= 0) return 0;
  int passes = 0;
  for (n = std::max(n, 2); n > 1; n /= 2) ++passes;
  return passes;
}

}  // namespace kessrond_tool
