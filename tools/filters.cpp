#include "tools/filters.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <utility>

#include "common/signatures.h"
#include "tools/cli.h"
#include "tools/text.h"

namespace kessrond_tool {
namespace {

double HalfShorterSide(std::int32_t width, std::int32_t height) {
  return std::max(1, std::min(width, height) / 2);
}

// What help says of each filter, and of each parameter: its default and
// meaning. A row with a null filter serves every filter with a parameter
// of that name; a row with a filter, that filter alone. Which parameters a
// filter has, in which order and of which kind, is the signature table's.
struct Summary {
  const char* filter;
  const char* text;
};
const Summary kSummaries[] = {
    {"RotBlur_L", "rotational blur about a movable centre, nearest-pixel taps"},
    {"RotBlur_S", "rotational (spin) blur about a movable centre, bilinear taps"},
    {"RotHardBlur", "concentric rings turned back and forth by varied angles"},
    {"Whirlpool", "twists the image about a movable centre"},
    {"RadBlur", "radial (zoom) blur towards or away from a movable centre"},
    {"RadHardBlur", "wedges about a movable centre zoomed in and out by varied factors"},
    {"DirHardBlur", "parallel bands shifted back and forth along a direction"},
};

struct Description {
  const char* filter;
  const char* name;
  double value;
  const char* meaning;
  double (*sizedDefault)(std::int32_t width, std::int32_t height);
  const char* sizedText;
};
const Description kDescriptions[] = {
    {"RotBlur_L", "angle", 14, "total blur angle in degrees (0 or negative: no change)", nullptr, nullptr},
    {"RotBlur_S", "angle", 14, "total blur angle in degrees (0 or negative: no change)", nullptr, nullptr},
    {"RotHardBlur", "angle", 16, "turn of a ring per unit of profile value, in degrees", nullptr, nullptr},
    {"Whirlpool", "angle", 140,
     "rotation in degrees: at the radius (mode 0) or at the centre (other modes)", nullptr, nullptr},
    {"RadBlur", "amount", 18, "streak length in percent of each pixel's distance from the centre",
     nullptr, nullptr},
    {"RadHardBlur", "strength", 0.16,
     "change of the distance factor per unit of profile value (a fraction)", nullptr, nullptr},
    {"DirHardBlur", "strength", 24, "displacement in pixels per unit of profile value", nullptr, nullptr},
    {"RotHardBlur", "radius", 0, "distance from the centre, in pixels, over which `count` rings are passed",
     HalfShorterSide, "half the shorter side"},
    {"Whirlpool", "radius", 0, "reference distance from the centre, in pixels", HalfShorterSide,
     "half the shorter side"},
    {"RotHardBlur", "offsetX", 0, "centre's offset from (width div 2), in pixels", nullptr, nullptr},
    {"RotHardBlur", "offsetY", 0, "centre's offset from (height div 2), in pixels", nullptr, nullptr},
    {"Whirlpool", "offsetX", 0, "centre's offset from (width div 2), in whole pixels", nullptr, nullptr},
    {"Whirlpool", "offsetY", 0, "centre's offset from (height div 2), in whole pixels", nullptr, nullptr},
    {nullptr, "offsetX", 0, "centre's offset from the middle of the image, in pixels (right is positive)",
     nullptr, nullptr},
    {nullptr, "offsetY", 0, "centre's offset from the middle of the image, in pixels (down is positive)",
     nullptr, nullptr},
    {"RotHardBlur", "count", 6, "rings (profile segments) per radius", nullptr, nullptr},
    {"RadHardBlur", "count", 9, "profile cycles per full turn (two wedges each)", nullptr, nullptr},
    {nullptr, "mode", 1,
     "0: the turn grows with the square of the distance; any other value: it falls off "
     "exponentially from the centre",
     nullptr, nullptr},
    {nullptr, "bias", 0,
     "percentage that shifts the blur along the arc: 0 symmetric, 100 and -100 to one side", nullptr,
     nullptr},
    {nullptr, "stepExponent", 0,
     "each unit halves the number of samples (faster, coarser); its sign is ignored", nullptr, nullptr},
    {nullptr, "zoomBias", 0, "0: streak centred on the pixel; 1: on the centre side; -1: on the outer side",
     nullptr, nullptr},
    {nullptr, "segmentWidth", 14, "band width in pixels, measured across the direction", nullptr, nullptr},
    {nullptr, "direction", 0.35, "direction in radians: 0 to the right, 1.5708 downwards", nullptr, nullptr},
    {nullptr, "uniformity", 0.35, "0: segment strengths drawn at random; 1: all equal; between: a mix",
     nullptr, nullptr},
    {nullptr, "curve", 0.6, "transition between segments: 0 linear, positive eased, negative abrupt (-1 to 1)",
     nullptr, nullptr},
    {nullptr, "balance", 0,
     "weights the two directions of displacement: 0 even, 1 only positive, -1 only negative", nullptr,
     nullptr},
    {nullptr, "seed", 7, "pattern of the segment strengths (seed and -seed give the same pattern)", nullptr,
     nullptr},
};

// The filter's own row for that name, else the shared one.
const Description* Describe(std::string_view filter, std::string_view name) {
  const Description* shared = nullptr;
  for (const Description& d : kDescriptions) {
    if (name != d.name) continue;
    if (d.filter && filter == d.filter) return &d;
    if (!d.filter) shared = &d;
  }
  return shared;
}

// The filters in registration order; every parameter after the image size
// is the tool's, in the module's order.
std::vector<Filter> MakeFilters() {
  static std::deque<std::string> names;  // the names as C strings, for the life of the program
  std::vector<Filter> filters;
  for (const kessrond::Signature& s : kessrond::kSignatures) {
    Filter f{s.name, s.InPlace(), "", {}};
    for (const Summary& summary : kSummaries)
      if (std::string_view(s.name) == summary.filter) f.summary = summary.text;
    for (int pos = s.height + 1; pos <= s.arity; ++pos) {
      const kessrond::Arg& arg = s.At(pos);
      const Description* d = Describe(s.name, arg.name);
      f.params.push_back({names.emplace_back(arg.name).c_str(), d ? d->value : 0, d ? d->meaning : "",
                          arg.kind == kessrond::ArgKind::kInteger, d ? d->sizedDefault : nullptr,
                          d ? d->sizedText : nullptr});
    }
    filters.push_back(std::move(f));
  }
  return filters;
}

std::string ParamNames(const Filter& filter) {
  std::string names;
  for (const Param& p : filter.params) names += (names.empty() ? "" : ", ") + std::string(p.name);
  return names;
}

bool ParseNumber(const std::string& text, double& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

}  // namespace

const std::vector<Filter>& Filters() {
  static const std::vector<Filter> filters = MakeFilters();
  return filters;
}

const Filter* FindFilter(const std::string& name) {
  for (const Filter& f : Filters())
    if (Lower(f.name) == Lower(name)) return &f;
  return nullptr;
}

bool ParseSettings(const Filter& filter, const std::vector<std::string>& args, Settings& settings,
                   std::string& error) {
  settings.filter = &filter;
  settings.given.assign(filter.params.size(), false);
  settings.values.assign(filter.params.size(), 0);
  for (const std::string& arg : args) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      error = "'" + arg + "' is not a parameter setting of the form name=value";
      return false;
    }
    const std::string key = arg.substr(0, eq), text = arg.substr(eq + 1);
    std::size_t i = 0;
    while (i < filter.params.size() && key != filter.params[i].name) ++i;
    if (i == filter.params.size()) {
      // A wrong case is forgiven, as for filter names.
      i = 0;
      while (i < filter.params.size() && Lower(key) != Lower(filter.params[i].name)) ++i;
    }
    if (i == filter.params.size()) {
      std::vector<std::string> names;
      for (const Param& p : filter.params) names.push_back(p.name);
      error = std::string(filter.name) + " has no parameter '" + key + "'" +
              DidYouMean(key, names) + " (its parameters: " + ParamNames(filter) + ")";
      return false;
    }
    double value = 0;
    if (!ParseNumber(text, value)) {
      error = "parameter " + std::string(filter.params[i].name) + ": '" + text +
              "' is not a number";
      return false;
    }
    settings.given[i] = true;
    settings.values[i] = value;
  }
  return true;
}

std::vector<double> ResolveValues(const Settings& settings, std::int32_t width,
                                  std::int32_t height) {
  const Filter& filter = *settings.filter;
  std::vector<double> values(filter.params.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Param& p = filter.params[i];
    if (settings.given[i])
      values[i] = settings.values[i];
    else
      values[i] = p.sizedDefault ? p.sizedDefault(width, height) : p.value;
  }
  return values;
}

std::string FormatNumber(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string DescribeValues(const Filter& filter, const std::vector<double>& values) {
  std::string text;
  for (std::size_t i = 0; i < filter.params.size() && i < values.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += std::string(filter.params[i].name) + "=" + FormatNumber(values[i]);
  }
  return text;
}

std::string FilterHelp(const Filter& filter) {
  std::string text = "kessrond apply " + std::string(filter.name) + " IN OUT [name=value ...]\n\n" +
                     filter.summary + " (" +
                     (filter.inPlace ? "in place" : "source and destination") + ").\n\n" +
                     "parameters (default in brackets):\n";
  std::size_t width = 0;
  for (const Param& p : filter.params) width = std::max(width, std::string(p.name).size());
  for (const Param& p : filter.params) {
    const std::string name = p.name;
    const std::string def = p.sizedDefault ? p.sizedText : FormatNumber(p.value);
    text += "  " + name + std::string(width - name.size() + 2, ' ') + p.meaning + " [" + def +
            "]" + (p.integer ? ", truncated to a whole number" : "") + "\n";
  }
  return text;
}

}  // namespace kessrond_tool
