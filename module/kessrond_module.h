// The Lua module's one entry point, `require "Kessrond"`: what Kessrond.so
// (Kessrond.dll) exports, and what a program with the module built in (the
// kessrond tool) registers in package.preload. The module's source includes
// this header too, so a change of the entry point is checked on both sides.
#pragma once

#include "module/lua_compat.h"

#ifdef _WIN32
#define KESSROND_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define KESSROND_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Leaves the library table on the stack and returns 1.
KESSROND_MODULE_EXPORT int luaopen_Kessrond(lua_State* L);
