/* Test helper module: pixel memory for scripts run by stock interpreters.
 * Images are full userdata blocks of 32-bit words; pixbuf.light hands out
 * their address (or an address inside them) as a light userdata, the way a
 * host passes pixel memory. Indices are 0-based pixel indices. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "module/lua_compat.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#if defined(_WIN32)
#define PIXBUF_EXPORT __declspec(dllexport)
#else
#define PIXBUF_EXPORT __attribute__((visibility("default")))
#endif

static uint32_t *words(lua_State *L, int pos, size_t *count) {
  luaL_checktype(L, pos, LUA_TUSERDATA);
  *count = LuaRawLength(L, pos) / 4;
  return (uint32_t *)lua_touserdata(L, pos);
}

static size_t index_arg(lua_State *L, int pos, size_t count) {
  lua_Number i = luaL_checknumber(L, pos);
  if (!(i >= 0 && i < (lua_Number)count) || i != (lua_Number)(size_t)i)
    luaL_error(L, "pixel index %f outside 0..%d", (double)i, (int)count - 1);
  return (size_t)i;
}

static uint32_t *new_block(lua_State *L, size_t count) {
  uint32_t *p = (uint32_t *)lua_newuserdata(L, count * 4);
  memset(p, 0, count * 4);
  return p;
}

/* pixbuf.new(count [, fill]): a block of `count` pixels. */
static int l_new(lua_State *L) {
  lua_Number n = luaL_checknumber(L, 1);
  uint32_t fill = (uint32_t)luaL_optnumber(L, 2, 0);
  size_t count, i;
  uint32_t *p;
  if (!(n >= 0 && n <= 1 << 26)) return luaL_error(L, "bad pixel count");
  count = (size_t)n;
  p = new_block(L, count);
  for (i = 0; i < count; ++i) p[i] = fill;
  return 1;
}

/* pixbuf.light(block [, offset]): light userdata at pixel `offset`. */
static int l_light(lua_State *L) {
  size_t count;
  uint32_t *p = words(L, 1, &count);
  lua_Number off = luaL_optnumber(L, 2, 0);
  if (!(off >= 0 && off <= (lua_Number)count)) return luaL_error(L, "bad offset");
  lua_pushlightuserdata(L, p + (size_t)off);
  return 1;
}

static int l_len(lua_State *L) {
  size_t count;
  words(L, 1, &count);
  lua_pushnumber(L, (lua_Number)count);
  return 1;
}

static int l_get(lua_State *L) {
  size_t count;
  uint32_t *p = words(L, 1, &count);
  lua_pushnumber(L, p[index_arg(L, 2, count)]);
  return 1;
}

static int l_set(lua_State *L) {
  size_t count;
  uint32_t *p = words(L, 1, &count);
  size_t i = index_arg(L, 2, count);
  p[i] = (uint32_t)luaL_checknumber(L, 3);
  return 0;
}

/* pixbuf.random(block, seed [, mask]): reproducible noise (xorshift32),
 * each word and-ed with mask. */
static int l_random(lua_State *L) {
  size_t count, i;
  uint32_t *p = words(L, 1, &count);
  uint32_t s = (uint32_t)luaL_checknumber(L, 2) * 2654435761u + 1u;
  uint32_t mask = (uint32_t)luaL_optnumber(L, 3, 4294967295.0);
  for (i = 0; i < count; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    p[i] = s & mask;
  }
  return 0;
}

static int l_copy(lua_State *L) {
  size_t count;
  uint32_t *p = words(L, 1, &count);
  memcpy(new_block(L, count), p, count * 4);
  return 1;
}

/* pixbuf.diff(a, b): nil when equal, else the first differing index. */
static int l_diff(lua_State *L) {
  size_t ca, cb, i;
  uint32_t *a = words(L, 1, &ca), *b = words(L, 2, &cb);
  if (ca != cb) return luaL_error(L, "sizes differ: %d and %d", (int)ca, (int)cb);
  for (i = 0; i < ca; ++i)
    if (a[i] != b[i]) {
      lua_pushnumber(L, (lua_Number)i);
      return 1;
    }
  lua_pushnil(L);
  return 1;
}

/* pixbuf.hash(block): FNV-1a of the words, as a hex string. */
static int l_hash(lua_State *L) {
  size_t count, i;
  uint32_t *p = words(L, 1, &count);
  uint64_t h = 1469598103934665603ull;
  char text[17];
  for (i = 0; i < count; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
  lua_pushstring(L, text);
  return 1;
}

/* pixbuf.totable(block) and pixbuf.fromtable(t): words as a Lua array. */
static int l_totable(lua_State *L) {
  size_t count, i;
  uint32_t *p = words(L, 1, &count);
  lua_createtable(L, (int)count, 0);
  for (i = 0; i < count; ++i) {
    lua_pushnumber(L, p[i]);
    lua_rawseti(L, -2, (int)i + 1);
  }
  return 1;
}

static int l_fromtable(lua_State *L) {
  size_t count, i;
  uint32_t *p;
  luaL_checktype(L, 1, LUA_TTABLE);
  count = LuaRawLength(L, 1);
  p = new_block(L, count);
  for (i = 0; i < count; ++i) {
    lua_rawgeti(L, 1, (int)i + 1);
    p[i] = (uint32_t)lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  return 1;
}

/* pixbuf.address(value): the address a light or full userdata carries, as
 * a number, to compare results with. */
static int l_address(lua_State *L) {
  lua_pushnumber(L, (lua_Number)(uintptr_t)lua_touserdata(L, 1));
  return 1;
}

/* pixbuf.clock(): seconds on a monotonic wall clock, for timing calls
 * (os.clock counts the processor time of every thread). */
static int l_clock(lua_State *L) {
#if defined(_WIN32)
  LARGE_INTEGER now, rate;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&rate);
  lua_pushnumber(L, (lua_Number)now.QuadPart / (lua_Number)rate.QuadPart);
#else
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  lua_pushnumber(L, (lua_Number)now.tv_sec + (lua_Number)now.tv_nsec * 1e-9);
#endif
  return 1;
}

static const luaL_Reg functions[] = {
    {"new", l_new},
    {"light", l_light},
    {"len", l_len},
    {"get", l_get},
    {"set", l_set},
    {"random", l_random},
    {"copy", l_copy},
    {"diff", l_diff},
    {"hash", l_hash},
    {"totable", l_totable},
    {"fromtable", l_fromtable},
    {"address", l_address},
    {"clock", l_clock},
    {NULL, NULL},
};

PIXBUF_EXPORT int luaopen_pixbuf(lua_State *L) {
  /* The scripts use the global pixbuf under every Lua version. */
  LuaNewLibrary(L, "pixbuf", functions);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "pixbuf");
  return 1;
}
