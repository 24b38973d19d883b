// kessrond run SCRIPT.lua [IMAGE ...] [-- ARG ...]: a Lua script of the
// user's with this tool as its host.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

namespace kessrond_tool {

// What a script gets from this host (part of kessrond --help and run --help).
extern const char kRunHelp[];

// A message handler for lua_pcall: an error raised while a script's own
// code is on the stack gets Lua's stack traceback appended, as the
// stand-alone interpreter shows it; the host's own errors stay one line.
int AddTraceback(lua_State* L);

// The error value on top of the stack as the text to show, every line.
std::string ScriptErrorText(lua_State* L);

// The whole command (ARGS without the command word); returns the exit status.
int Run(const std::string& exeDir, const std::vector<std::string>& args);

}  // namespace kessrond_tool
