// Command-line helpers shared by the tool's commands: telling a file from
// a parameter setting, and the image file options.
#pragma once

#include <string>
#include <vector>

#include "tools/filters.h"
#include "tools/image.h"

namespace kessrond_tool {

// Says "kessrond: MESSAGE" on stderr (the progress line cleared first) and
// returns `code`, the exit status: 2 for a wrong command line, 1 otherwise.
int Fail(const std::string& message, int code = 1);

// True for "name=value" where name is a word of letters, digits and '_'
// (so "./a=b.png" and "dir/a=b.png" are files).
bool LooksLikeSetting(const std::string& arg);

// ParseSettings for a person's command line: a value that is not a finite
// number (nan, inf, 1e999) is refused too, naming the parameter, since it
// would only wipe the picture.
[[nodiscard]] bool ParseFiniteSettings(const Filter& filter, const std::vector<std::string>& args,
                                       Settings& settings, std::string& error);

// The words after the first "--", which ends the options, are never taken
// for one: returns the position of that "--" (args.size() when none).
std::size_t EndOfOptions(const std::vector<std::string>& args, std::size_t from = 0);

// The options of commands that read and write image files:
//   --format F  --quality N  --compression N  --background COLOUR  --no-autorotate
struct ImageOptions {
  LoadOptions load;
  SaveOptions save;
};

// The help text of those options, for a command's --help.
const char* ImageOptionsHelp();

// Looks at args[i]: returns 0 when it is not one of those options, 1 when
// it was taken (with its value, i then points at the last word used), and
// -1 with one line in `error` for a bad value, a missing value or an
// unknown option starting with "--".
int TakeImageOption(const std::vector<std::string>& args, std::size_t& i, ImageOptions& options,
                    std::string& error);

}  // namespace kessrond_tool
