// A minimal Lua host for the robustness tests and the fuzzer: a fresh Lua
// state in which `require "Kessrond"` finds the module linked into this
// program (through package.preload, as a host with a built-in module would).
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
int luaopen_Kessrond(lua_State* L);
}

namespace kessrond_test {

// A state with the standard libraries, Kessrond required and its table left
// in the global `Kessrond`. Null if the state could not be made.
inline lua_State* OpenHostState() {
  lua_State* L = luaL_newstate();
  if (!L) return nullptr;
  luaL_openlibs(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_Kessrond);
  lua_setfield(L, -2, "Kessrond");
  lua_pop(L, 2);
  lua_getglobal(L, "require");
  lua_pushstring(L, "Kessrond");
  if (lua_pcall(L, 1, 0, 0) != 0) {
    lua_close(L);
    return nullptr;
  }
  return L;
}

// Pushes Kessrond[name] (nil if absent).
inline void PushFilter(lua_State* L, const char* name) {
  lua_getglobal(L, "Kessrond");
  lua_getfield(L, -1, name);
  lua_remove(L, -2);
}

}  // namespace kessrond_test
