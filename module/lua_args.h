// Reading a library function's arguments off the Lua stack, and its two
// ways of answering.
#pragma once

#include <cstddef>
#include <cstdint>

#include <kessrond/kessrond.h>

#include "module/lua_compat.h"

namespace kessrond_lua {

// A pixel argument: only a light userdata or a full userdata carries pixel
// memory; any other value reads as null, never as the address of a Lua
// object. A full userdata also tells how large its block is.
struct PixelArg {
  kessrond_pixel* address = nullptr;
  std::size_t bytes = 0;
  bool sized = false;  // bytes is known (full userdata)
};

inline PixelArg ReadPixels(lua_State* L, int pos) {
  PixelArg a;
  switch (lua_type(L, pos)) {
    case LUA_TLIGHTUSERDATA:
      a.address = static_cast<kessrond_pixel*>(lua_touserdata(L, pos));
      break;
    case LUA_TUSERDATA:
      a.address = static_cast<kessrond_pixel*>(lua_touserdata(L, pos));
      a.bytes = LuaRawLength(L, pos);
      a.sized = true;
      break;
    default:
      break;
  }
  return a;
}

// A number argument: a number, or a string Lua 5.1 converts to one; anything
// else, and a missing argument, reads as 0 (the same in every Lua version).
// Whole-number parameters go to the library as these numbers too, which
// truncates them.
inline double ReadNumber(lua_State* L, int pos) { return LuaNumberArg(L, pos); }

// The image size: a number through the library's truncating conversion.
inline std::int32_t ReadSize(lua_State* L, int pos) {
  return kessrond_truncate(ReadNumber(L, pos));
}

// False when a full userdata's block is too small for W x H pixels; the
// size of a light userdata's memory is the caller's to guarantee. An empty
// size needs no memory; one the library refuses touches none.
[[nodiscard]] inline bool HoldsImage(const PixelArg& a, std::int32_t width, std::int32_t height) {
  if (!a.sized || width <= 0 || height <= 0) return true;
  const std::uint64_t n = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return a.bytes / sizeof(kessrond_pixel) >= n;
}

// In-place result: nothing pushed, so the script receives the value on top
// of the stack, its last argument as passed; no value at all when the
// scratch images were not obtained. A call without arguments receives nil
// rather than a slot outside its own frame.
inline int InPlaceResult(lua_State* L, bool obtained) {
  if (!obtained) return 0;
  if (lua_gettop(L) == 0) lua_pushnil(L);
  return 1;
}

// Pointer result: the address of the image that holds the result, always
// as a light userdata.
inline int PointerResult(lua_State* L, const kessrond_pixel* image) {
  lua_pushlightuserdata(L, const_cast<kessrond_pixel*>(image));
  return 1;
}

}  // namespace kessrond_lua
