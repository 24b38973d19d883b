// Reading a library function's arguments off the Lua stack, and its two
// ways of answering.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/convert.h"
#include "common/image_size.h"
#include "common/pixel.h"
#include "module/lua_compat.h"

namespace kessrond {

// A pixel argument: only a light userdata or a full userdata carries pixel
// memory; any other value reads as null, never as the address of a Lua
// object. A full userdata also tells how large its block is.
struct PixelArg {
  PackedPixel* address = nullptr;
  std::size_t bytes = 0;
  bool sized = false;  // bytes is known (full userdata)
};

inline PixelArg ReadPixels(lua_State* L, int pos) {
  PixelArg a;
  switch (lua_type(L, pos)) {
    case LUA_TLIGHTUSERDATA:
      a.address = static_cast<PackedPixel*>(lua_touserdata(L, pos));
      break;
    case LUA_TUSERDATA:
      a.address = static_cast<PackedPixel*>(lua_touserdata(L, pos));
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
inline double ReadNumber(lua_State* L, int pos) { return LuaNumberArg(L, pos); }

// An integer argument: a number argument through the truncating conversion.
inline std::int32_t ReadInteger(lua_State* L, int pos) { return TruncToInt(ReadNumber(L, pos)); }

// False when a full userdata's block is too small for W x H pixels; the
// size of a light userdata's memory is the caller's to guarantee.
[[nodiscard]] inline bool HoldsImage(const PixelArg& a, std::int32_t width, std::int32_t height) {
  const std::int32_t n = CheckedPixelCount(width, height);
  return !a.sized || n <= 0 || a.bytes / sizeof(PackedPixel) >= static_cast<std::size_t>(n);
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
inline int PointerResult(lua_State* L, const PackedPixel* image) {
  lua_pushlightuserdata(L, const_cast<PackedPixel*>(image));
  return 1;
}

}  // namespace kessrond
