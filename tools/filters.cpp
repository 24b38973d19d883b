#include "tools/filters.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "tools/text.h"

namespace kessrond_tool {
namespace {

// The filters in registration order; every parameter after the image size
// is the tool's, in the module's order.
std::vector<Filter> MakeFilters() {
  std::vector<Filter> filters;
  for (int f = 0; f < KESSROND_FILTER_COUNT; ++f) {
    const kessrond_filter id = static_cast<kessrond_filter>(f);
    const kessrond_filter_info& info = *kessrond_filter_info_of(id);
    Filter filter{id, info.name, info.in_place != 0, info.summary, {}};
    for (int i = 0; i < info.param_count; ++i) {
      const kessrond_param_info& p = info.params[i];
      const bool sized = p.default_scale != KESSROND_SCALE_ABSOLUTE;
      filter.params.push_back({p.name, p.default_value, p.description,
                               p.kind != KESSROND_KIND_NUMBER, sized,
                               sized ? p.default_text : nullptr, p.choices});
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

std::string ParamNames(const Filter& filter) {
  std::string names;
  for (const Param& p : filter.params) names += (names.empty() ? "" : ", ") + std::string(p.name);
  return names;
}

// strtod skips leading blanks, so they are refused first, and the whole text must be used up: 12px
// stops at p and fails. It still accepts nan, inf and 1e999, which ParseFiniteSettings is there to
// refuse.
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

std::string UnknownFilter(const std::string& name) {
  std::string names;
  std::vector<std::string> list;
  for (const Filter& f : Filters()) {
    names += (names.empty() ? "" : ", ") + std::string(f.name);
    list.push_back(f.name);
  }
  return "unknown filter '" + name + "'" + DidYouMean(name, list) + " (filters: " + names + ")";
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
    if (settings.given[i]) {
      error = "parameter " + std::string(filter.params[i].name) + " is given more than once";
      return false;
    }
    double value = 0;
    if (!ParseNumber(ChoiceNumber(filter.params[i], text), value)) {
      const std::string names = ChoiceList(filter.params[i]);
      error = "parameter " + std::string(filter.params[i].name) + ": '" + text +
              "' is not a number" + (names.empty() ? "" : " or a name: " + names);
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
      values[i] =
          p.sized ? kessrond_default_value(filter.id, static_cast<int>(i), width, height) : p.value;
  }
  return values;
}

std::string FormatNumber(double v) {
  char text[64];
  // Ten significant digits at most: 0.1 prints as 0.1 rather than its full binary expansion, and
  // 12 prints as 12.
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string ChoiceNumber(const Param& param, const std::string& text) {
  for (int v = 0; param.choices && param.choices[v]; ++v)
    if (Lower(text) == Lower(param.choices[v])) return std::to_string(v);
  return text;
}

std::string ChoiceList(const Param& param) {
  std::string list;
  for (int v = 0; param.choices && param.choices[v]; ++v)
    list +=
        (list.empty() ? "" : ", ") + std::string(param.choices[v]) + " (" + std::to_string(v) + ")";
  return list;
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
    const std::string def = p.sized ? p.sizedText : FormatNumber(p.value);
    text += "  " + name + std::string(width - name.size() + 2, ' ') + p.meaning + " [" + def + "]" +
            (p.integer ? ", truncated to a whole number" : "") + "\n";
  }
  return text;
}

}  // namespace kessrond_tool
