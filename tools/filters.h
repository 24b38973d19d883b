// The seven filters as the tool offers them: their parameters by name, in
// the order the module takes them, with defaults and meanings, all from the
// library's table (kessrond_filter_info_of).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <kessrond/kessrond.h>

namespace kessrond_tool {

// A parameter as the library's table has it.
struct Param {
  const char* name;
  double value;  // the default, when it does not follow the image size
  const char* meaning;
  bool integer;                // the module truncates it toward zero
  bool sized;                  // the default follows the image size (see sizedText)
  const char* sizedText;       // how help describes that default
  const char* const* choices;  // the names of the values 0, 1, ... (null-ended), or null
};

struct Filter {
  kessrond_filter id;
  const char* name;
  bool inPlace;  // blurs its one buffer; otherwise source and destination
  const char* summary;
  std::vector<Param> params;
};

const std::vector<Filter>& Filters();
// By name, ignoring case; null when there is none.
const Filter* FindFilter(const std::string& name);
// "unknown filter 'X' (did you mean 'Y'?) (filters: RotBlur_L, ...)".
std::string UnknownFilter(const std::string& name);

// key=value settings of one call; unset parameters take their defaults.
struct Settings {
  const Filter* filter = nullptr;
  std::vector<bool> given;
  std::vector<double> values;
};

// Parses key=value arguments; false with one line in `error` naming the
// parameter (unknown name, missing '=', a value that is not a number, a
// parameter given twice). A parameter with named values takes the name too
// (mode=fade).
bool ParseSettings(const Filter& filter, const std::vector<std::string>& args, Settings& settings,
                   std::string& error);
// The values in the module's order, defaults filled in for this size.
std::vector<double> ResolveValues(const Settings& settings, std::int32_t width,
                                  std::int32_t height);
// "angle=12 offsetX=0 ..." for labels and messages.
std::string DescribeValues(const Filter& filter, const std::vector<double>& values);
std::string FormatNumber(double v);
// The number a named value stands for ("fade" -> "1"), ignoring case; the
// text as it is when the parameter has no names or the text is none of them.
std::string ChoiceNumber(const Param& param, const std::string& text);
// "square (0), fade (1)", or "" for a parameter without named values.
std::string ChoiceList(const Param& param);

// The text of `kessrond apply FILTER --help`.
std::string FilterHelp(const Filter& filter);

}  // namespace kessrond_tool
