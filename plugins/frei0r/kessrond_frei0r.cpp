// One filter as a frei0r plug-in, over the public C face only. The build
// compiles this file once per filter with KESSROND_FREI0R_FILTER set to its
// kessrond_filter value; everything else (names, parameters, defaults, the
// 0..1 mapping) comes from the library's table.
//
// Hosts hand parameters over as doubles. Each one is kept as a value in
// 0..1: NaN reads as the parameter's default, anything below 0 as 0 and
// anything above 1 (infinities included) as 1. At every frame the kept
// values are mapped onto the filter's own units for that frame's size by
// kessrond_map_unit_value, so a frame is a pure function of the kept values
// and the input frame.
//
// After the filter's parameters comes one of the plug-in's own, keepOpaque
// (a bool, off by default, so frames are the filter's words): when on, an
// input frame whose every pixel is opaque gives an opaque output frame.
//
// frei0r gives a parameter a name and an explanation only; hosts show the
// name as its title (MLT) or as a property (GStreamer), so the name stays
// the Lua one and the explanation starts with the table's label.
//
// Frames are frei0r's RGBA8888: one 32-bit word per pixel with alpha in the
// last byte, rows packed, which is the library's own layout. An instance is
// read-only while a frame is filtered, so a host may filter several frames
// of one instance at once (MLT does when it slices), and any number of
// instances may run at once, each call spreading over the library's threads.
// frei0r.h declares the plug-in functions without C linkage of its own.
extern "C" {
#include <frei0r.h>
}

#include <kessrond/kessrond.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifndef KESSROND_FREI0R_FILTER
#error "KESSROND_FREI0R_FILTER names the filter this plug-in carries"
#endif

#define KESSROND_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr kessrond_filter kFilter = static_cast<kessrond_filter>(KESSROND_FREI0R_FILTER);
constexpr int kMaxParams = 16;

const kessrond_filter_info& Info() { return *kessrond_filter_info_of(kFilter); }

// The filter's parameters; keepOpaque is the one after them.
int ParamCount() {
  const int n = Info().param_count;
  return n < kMaxParams ? n : kMaxParams;
}
int KeepOpaqueIndex() { return ParamCount(); }

// The value in 0..1 that maps onto the parameter's default. Where the
// default and the mapping follow the same size (or neither does), that is
// one number whatever the frame; otherwise it is worked out for the frame.
double UnitDefault(int index, std::int32_t width, std::int32_t height) {
  const kessrond_param_info& p = Info().params[index];
  const double span = p.map_high - p.map_low;
  if (!(span != 0)) return 0;
  double value;
  if (p.default_scale == p.map_scale) {
    value = p.default_value;
  } else {
    const double size = kessrond_scale_size(p.map_scale, width, height);
    if (!(size > 0)) return 0.5;
    value = kessrond_default_value(kFilter, index, width, height) / size;
  }
  const double u = (value - p.map_low) / span;
  if (!(u > 0)) return 0;
  return u < 1 ? u : 1;
}

double Clamped(double v, double fallback) {
  if (std::isnan(v)) return fallback;
  if (v < 0) return 0;
  return v > 1 ? 1 : v;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The host values that choose each value of a choice: "0 to 0.5 square,
// 0.5 to 1 fade" (the mapped value is rounded half away from zero).
std::string ChoiceRanges(const kessrond_param_info& p) {
  std::string text;
  const double span = p.map_high - p.map_low;
  for (int k = 0; p.choices[k]; ++k) {
    double lo = (k - 0.5 - p.map_low) / span, hi = (k + 0.5 - p.map_low) / span;
    lo = lo < 0 ? 0 : lo;
    hi = hi > 1 ? 1 : hi;
    if (!(lo <= hi) || lo > 1 || hi < 0) continue;
    text += (text.empty() ? "" : ", ") + Number(lo) + " to " + Number(hi) + " " + p.choices[k];
  }
  return text;
}

// A parameter's explanation: the table's label and description, then how a
// host's 0..1 maps onto it, so an editor that shows 0..1 also shows what it
// means.
std::string Explanation(int index) {
  const kessrond_param_info& p = Info().params[index];
  std::string text = std::string(p.label) + ". " + (p.description ? p.description : "");
  if (p.kind == KESSROND_KIND_CHOICE && p.choices) {
    text += " Host value " + ChoiceRanges(p) +
            "; NaN reads as the default, below 0 as 0, "
            "above 1 as 1.";
    return text;
  }
  text += " Host value 0 to 1 is " + Number(p.map_low) + " to " + Number(p.map_high);
  switch (p.map_scale) {
    case KESSROND_SCALE_WIDTH:
      text += " times the frame width";
      break;
    case KESSROND_SCALE_HEIGHT:
      text += " times the frame height";
      break;
    case KESSROND_SCALE_SHORTER_SIDE:
      text += " times the frame's shorter side";
      break;
    default:
      break;
  }
  if (p.kind != KESSROND_KIND_NUMBER) text += ", rounded to a whole number";
  text += "; NaN reads as the default, below 0 as 0, above 1 as 1.";
  return text;
}

const std::vector<std::string>& Explanations() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int i = 0; i < ParamCount(); ++i) all.push_back(Explanation(i));
    return all;
  }();
  return texts;
}

const std::string& PluginName() {
  static const std::string name = std::string("Kessrond ") + Info().name;
  return name;
}

const char* const kKeepOpaqueExplanation =
    "Keep opaque. On: a frame with no transparency comes out with none (the multi-pass blurs "
    "otherwise take a unit or a few of alpha in places, as every output value is truncated). "
    "Off, the default: the filter's own values.";

struct Instance {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::array<double, kMaxParams> unit{};
  std::array<double, kMaxParams> fallback{};
  double keep_opaque = 0;  // frei0r's bool: 0 or 1
};

std::int32_t Side(unsigned int n) {
  return n > 0x7fffffffu ? 0x7fffffff : static_cast<std::int32_t>(n);
}

}  // namespace

KESSROND_FREI0R_EXPORT int f0r_init(void) { return 1; }

KESSROND_FREI0R_EXPORT void f0r_deinit(void) {}

KESSROND_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (!info) return;
  info->name = PluginName().c_str();
  info->author = "Kessrond";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = KESSROND_VERSION_MAJOR;
  info->minor_version = KESSROND_VERSION_MINOR;
  info->num_params = ParamCount() + 1;
  info->explanation = Info().summary;
}

KESSROND_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (info && index == KeepOpaqueIndex()) {
    info->name = "keepOpaque";
    info->type = F0R_PARAM_BOOL;
    info->explanation = kKeepOpaqueExplanation;
    return;
  }
  if (!info || index < 0 || index >= ParamCount()) return;
  info->name = Info().params[index].name;
  info->type = F0R_PARAM_DOUBLE;
  info->explanation = Explanations()[index].c_str();
}

KESSROND_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  auto* instance = new (std::nothrow) Instance;
  if (!instance) return nullptr;
  instance->width = Side(width);
  instance->height = Side(height);
  for (int i = 0; i < ParamCount(); ++i) {
    instance->fallback[i] = UnitDefault(i, instance->width, instance->height);
    instance->unit[i] = instance->fallback[i];
  }
  return instance;
}

KESSROND_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
  delete static_cast<Instance*>(instance);
}

KESSROND_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param,
                                                int index) {
  auto* self = static_cast<Instance*>(instance);
  if (!self || !param || index < 0 || index > KeepOpaqueIndex()) return;
  double v;
  std::memcpy(&v, param, sizeof v);
  if (index == KeepOpaqueIndex()) {
    // frei0r's bools are doubles, on from 0.5 up; NaN is off.
    self->keep_opaque = v >= 0.5 ? 1 : 0;
    return;
  }
  self->unit[index] = Clamped(v, self->fallback[index]);
}

KESSROND_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param,
                                                int index) {
  const auto* self = static_cast<const Instance*>(instance);
  if (!self || !param || index < 0 || index > KeepOpaqueIndex()) return;
  std::memcpy(param, index == KeepOpaqueIndex() ? &self->keep_opaque : &self->unit[index],
              sizeof(double));
}

KESSROND_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/,
                                       const std::uint32_t* inframe, std::uint32_t* outframe) {
  const auto* self = static_cast<const Instance*>(instance);
  if (!self || !inframe || !outframe || self->width <= 0 || self->height <= 0) return;
  const std::size_t words = static_cast<std::size_t>(self->width) * self->height;

  std::array<double, kMaxParams> params{};
  const int n = ParamCount();
  for (int i = 0; i < n; ++i)
    params[i] = kessrond_map_unit_value(kFilter, i, self->unit[i], self->width, self->height);

  const kessrond_call_options options{sizeof(kessrond_call_options),
                                      self->keep_opaque != 0 ? KESSROND_KEEP_OPAQUE : 0u, nullptr,
                                      nullptr};
  const kessrond_status status =
      kessrond_apply_with(kFilter, inframe, 0, outframe, 0, self->width, self->height,
                          params.data(), static_cast<std::size_t>(n), nullptr, &options);
  // A frame the library refuses (too large, no working memory) goes out as
  // it came in.
  if (status != KESSROND_OK && inframe != outframe)
    std::memcpy(outframe, inframe, words * sizeof(kessrond_pixel));
}
