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

int ParamCount() {
  const int n = Info().param_count;
  return n < kMaxParams ? n : kMaxParams;
}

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

// A parameter's explanation: the table's description, then how a host's
// 0..1 maps onto it, so an editor that shows 0..1 also shows what it means.
std::string Explanation(int index) {
  const kessrond_param_info& p = Info().params[index];
  std::string text = p.description ? p.description : "";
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
  if (p.kind == KESSROND_KIND_CHOICE && p.choices) {
    text += " (";
    for (int i = 0; p.choices[i]; ++i) text += (i ? ", " : "") + Number(i) + " " + p.choices[i];
    text += ")";
  }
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

struct Instance {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::array<double, kMaxParams> unit{};
  std::array<double, kMaxParams> fallback{};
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
  info->num_params = ParamCount();
  info->explanation = Info().summary;
}

KESSROND_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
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
  if (!self || !param || index < 0 || index >= ParamCount()) return;
  double v;
  std::memcpy(&v, param, sizeof v);
  self->unit[index] = Clamped(v, self->fallback[index]);
}

KESSROND_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param,
                                                int index) {
  const auto* self = static_cast<const Instance*>(instance);
  if (!self || !param || index < 0 || index >= ParamCount()) return;
  std::memcpy(param, &self->unit[index], sizeof(double));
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

  const kessrond_status status = kessrond_apply(kFilter, inframe, 0, outframe, 0, self->width,
                                                self->height, params.data(),
                                                static_cast<std::size_t>(n), nullptr);
  // A frame the library refuses (too large, no working memory) goes out as
  // it came in.
  if (status != KESSROND_OK && inframe != outframe)
    std::memcpy(outframe, inframe, words * sizeof(kessrond_pixel));
}
