// kessrond sweep: one filter at several values of its parameters, drawn as
// a labelled contact sheet with one row per parameter, so that a user can
// see what each one does and pick values for a picture.
#pragma once

#include <string>
#include <vector>

namespace kessrond_tool {

extern const char kSweepUsage[];

// Runs `kessrond sweep ARGS...` (ARGS without the command word). Returns
// the exit status: 0 when the sheet was written (or help printed); 2 for a
// wrong command line and 1 for anything else, with one line in `error` and
// no file written.
[[nodiscard]] int Sweep(const std::string& exeDir, const std::vector<std::string>& args,
                        std::string& error);

}  // namespace kessrond_tool
