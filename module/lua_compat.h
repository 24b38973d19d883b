/* What differs between the Lua versions Kessrond builds for: 5.1 (which
 * LuaJIT's headers also declare), 5.2, 5.3 and 5.4. The module and the test
 * helper module are written once against these few functions; everything
 * else they use is the same in every version. C and C++. */
#ifndef KESSROND_MODULE_LUA_COMPAT_H_
#define KESSROND_MODULE_LUA_COMPAT_H_

#include <stddef.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif
#include <lauxlib.h>
#include <lua.h>
#ifdef __cplusplus
}
#endif

#if !defined(LUA_VERSION_NUM) || LUA_VERSION_NUM < 501 || LUA_VERSION_NUM > 504
#error "Kessrond builds for Lua 5.1 (or LuaJIT), 5.2, 5.3 and 5.4"
#endif

/* The raw length of the value at pos: the size in bytes of a full
 * userdata's block, the border of a table. */
static inline size_t LuaRawLength(lua_State* L, int pos) {
#if LUA_VERSION_NUM == 501
  return lua_objlen(L, pos);
#else
  return (size_t)lua_rawlen(L, pos);
#endif
}

/* Leaves the library table with the given functions on top of the stack.
 * In 5.1 it is also the global `name` and package.loaded[name]; from 5.2
 * on, as modules there do, no global is made and require records the
 * returned table itself. */
static inline void LuaNewLibrary(lua_State* L, const char* name, const luaL_Reg* functions) {
#if LUA_VERSION_NUM == 501
  luaL_register(L, name, functions);
#else
  int count = 0;
  (void)name;
  while (functions[count].name != NULL) ++count;
  lua_createtable(L, 0, count);
  luaL_setfuncs(L, functions, 0);
#endif
}

/* A number argument: the value at pos as Lua 5.1 converts it to a double;
 * 0 for a value that does not convert and for a position past the last
 * argument. A number, integers of 5.3 and later included, gives its value
 * (rounded to the nearest double beyond 2^53). A string gives what Lua 5.1
 * reads in it in every version: the C library's reading of the whole text
 * up to its first zero byte, space allowed around it ("inf", "nan" and
 * hexadecimal digits beyond 64 bits included, which later versions read
 * otherwise or not at all). */
static inline double LuaNumberArg(lua_State* L, int pos) {
#if LUA_VERSION_NUM == 501
  return (double)lua_tonumber(L, pos);
#else
  const char* text;
  char* end;
  double value;
  if (lua_type(L, pos) != LUA_TSTRING) return (double)lua_tonumber(L, pos);
  text = lua_tostring(L, pos);
  value = strtod(text, &end);
  if (end == text) return 0;
  if (*end == 'x' || *end == 'X') value = (double)strtoul(text, &end, 16);
  while (*end == ' ' || (*end >= '\t' && *end <= '\r')) ++end;
  return *end == '\0' ? value : 0;
#endif
}

#endif /* KESSROND_MODULE_LUA_COMPAT_H_ */
