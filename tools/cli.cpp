#include "tools/cli.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "tools/progress.h"
#include "tools/text.h"

namespace kessrond_tool {
namespace {

bool ParseInt(const std::string& text, long lo, long hi, int& value) {
  // strtol reads an empty string as 0 with nothing left over, which would pass as a compression
  // level.
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Leftover text such as the % of "90%" is refused. A number too big for long comes back as the
  // nearest limit, which the callers' small ranges exclude. On failure value keeps what it had.
  if (*end || v < lo || v > hi) return false;
  value = static_cast<int>(v);
  return true;
}

bool ParseColour(std::string text, std::uint32_t& rgb) {
  text = Lower(text);
  if (text == "white")
    rgb = 0xffffff;
  else if (text == "black")
    rgb = 0;
  else {
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    if (text.size() == 3) text = {text[0], text[0], text[1], text[1], text[2], text[2]};
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
      return false;
    rgb = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  }
  return true;
}

// Serves both as the test for a known option and as the source of suggestions. A new name also
// needs its own branch in TakeImageOption, whose last branch treats whatever remains as
// --background.
const std::vector<std::string>& OptionNames() {
  static const std::vector<std::string> names = {"--format", "--quality", "--compression",
                                                 "--background", "--no-autorotate"};
  return names;
}

}  // namespace

// True for "amount=30" but not for "./amount=30", since only letters, digits and underscores may
// precede the first '='. That is why the ./ form can name such a file.
bool LooksLikeSetting(const std::string& arg) {
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  for (std::size_t i = 0; i < eq; ++i) {
    const unsigned char c = static_cast<unsigned char>(arg[i]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

const char* ImageOptionsHelp() {
  return "  --format F        the output format: png, jpg, webp or tif (otherwise the\n"
         "                    extension says; standard output and devices get PNG)\n"
         "  --quality N       JPEG and WebP quality, 1 to 100 (90)\n"
         "  --compression N   PNG compression, 0 to 9 (6)\n"
         "  --background C    what transparency is flattened on in a JPEG: white,\n"
         "                    black or #rrggbb (white)\n"
         "  --no-autorotate   keep the pixels as stored instead of turning them as the\n"
         "                    EXIF orientation says\n";
}

// Returns 1 for an option taken, 0 for an argument that isn't one, and -1 with error set. When the
// value is a separate argument, i moves onto it, so the caller's own increment steps past both.
int TakeImageOption(const std::vector<std::string>& args, std::size_t& i, ImageOptions& options,
                    std::string& error) {
  const std::string& a = args[i];
  // A lone "-" stays a file name, and "--" is left to the caller.
  if (a.size() < 3 || a.compare(0, 2, "--") != 0) return 0;
  std::string name = a, value;
  bool inlineValue = false;
  const std::size_t eq = a.find('=');
  if (eq != std::string::npos) {
    name = a.substr(0, eq);
    value = a.substr(eq + 1);
    inlineValue = true;
  }
  if (name == "--no-autorotate" && !inlineValue) {
    options.load.autorotate = false;
    return 1;
  }
  // The switch takes no value, so --no-autorotate=x ends up here and is refused.
  if (std::find(OptionNames().begin(), OptionNames().end(), name) == OptionNames().end() ||
      name == "--no-autorotate") {
    error = "unknown option '" + name + "'" + DidYouMean(name, OptionNames());
    return -1;
  }
  if (!inlineValue) {
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return -1;
    }
    value = args[++i];
  }
  if (name == "--format") {
    if (!ParseImageFormat(value, options.save.format)) {
      error = "--format: '" + value + "' is not png, jpg, webp or tif";
      return -1;
    }
    options.save.formatGiven = true;
  } else if (name == "--quality") {
    if (!ParseInt(value, 1, 100, options.save.quality)) {
      error = "--quality: '" + value + "' is not a whole number from 1 to 100";
      return -1;
    }
  } else if (name == "--compression") {
    if (!ParseInt(value, 0, 9, options.save.compression)) {
      error = "--compression: '" + value + "' is not a whole number from 0 to 9";
      return -1;
    }
  } else if (!ParseColour(value, options.save.background)) {
    error = "--background: '" + value + "' is not white, black or #rrggbb";
    return -1;
  }
  return 1;
}

// Parses everything together first, then each argument alone, so the message can quote the very
// text that gave an infinity or NaN. The settings may already be filled when this returns false.
bool ParseFiniteSettings(const Filter& filter, const std::vector<std::string>& args,
                         Settings& settings, std::string& error) {
  if (!ParseSettings(filter, args, settings, error)) return false;
  for (const std::string& arg : args) {
    Settings one;
    std::string ignored;
    if (!ParseSettings(filter, {arg}, one, ignored)) continue;
    for (std::size_t i = 0; i < one.given.size(); ++i)
      if (one.given[i] && !std::isfinite(one.values[i])) {
        error = "parameter " + std::string(filter.params[i].name) + ": '" +
                arg.substr(arg.find('=') + 1) + "' is not a finite number";
        return false;
      }
  }
  return true;
}

std::size_t EndOfOptions(const std::vector<std::string>& args, std::size_t from) {
  return static_cast<std::size_t>(
      std::find(args.begin() + static_cast<long>(std::min(from, args.size())), args.end(), "--") -
      args.begin());
}

int Fail(const std::string& message, int code) {
  Progress::Get().Done();
  std::fprintf(stderr, "kessrond: %s\n", message.c_str());
  return code;
}

}  // namespace kessrond_tool
