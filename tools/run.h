// kessrond run SCRIPT.lua [IMAGE ...] [-- ARG ...]: a Lua script of the
// user's with this tool as its host.
#pragma once

#include <string>
#include <vector>

namespace kessrond_tool {

// What a script gets from this host (part of kessrond --help and run --help).
extern const char kRunHelp[];

// The whole command (ARGS without the command word); returns the exit status.
int Run(const std::string& exeDir, const std::vector<std::string>& args);

}  // namespace kessrond_tool
