// The module's face: registers the library table and turns each Lua call
// into a call of the filter core. Arguments are all read first, in
// ascending position; the Lua state is not touched again until the answer.
#include "module/lua_args.h"
#include "module/version.h"
#include "remap/remap.h"
#include "smooth/smooth.h"

#ifdef _WIN32
#include <windows.h>
#define KESSROND_EXPORT extern "C" __declspec(dllexport)
#else
#define KESSROND_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kessrond {
namespace {

// The release version inside the binary (`strings Kessrond.so | grep Kessrond`);
// the Windows DLL carries it in its version resource as well.
[[maybe_unused]] __attribute__((used)) const char kVersionTag[] = "Kessrond " KESSROND_VERSION;

int LuaRotBlurL(lua_State* L) {
  const PixelArg buffer = ReadPixels(L, 1);
  const std::int32_t w = ReadInteger(L, 2), h = ReadInteger(L, 3);
  const double angle = ReadNumber(L, 4), offsetX = ReadNumber(L, 5), offsetY = ReadNumber(L, 6);
  const double bias = ReadNumber(L, 7), stepExponent = ReadNumber(L, 8);
  if (!HoldsImage(buffer, w, h)) return InPlaceResult(L, true);
  return InPlaceResult(L, RotBlurL(buffer.address, w, h, angle, offsetX, offsetY, bias, stepExponent));
}

int LuaRotBlurS(lua_State* L) {
  const PixelArg buffer = ReadPixels(L, 1);
  const std::int32_t w = ReadInteger(L, 2), h = ReadInteger(L, 3);
  const double angle = ReadNumber(L, 4), offsetX = ReadNumber(L, 5), offsetY = ReadNumber(L, 6);
  const double bias = ReadNumber(L, 7), stepExponent = ReadNumber(L, 8);
  if (!HoldsImage(buffer, w, h)) return InPlaceResult(L, true);
  return InPlaceResult(L, RotBlurS(buffer.address, w, h, angle, offsetX, offsetY, bias, stepExponent));
}

int LuaRadBlur(lua_State* L) {
  const PixelArg buffer = ReadPixels(L, 1);
  const std::int32_t w = ReadInteger(L, 2), h = ReadInteger(L, 3);
  const double amount = ReadNumber(L, 4), offsetX = ReadNumber(L, 5), offsetY = ReadNumber(L, 6);
  const double zoomBias = ReadNumber(L, 7);
  if (!HoldsImage(buffer, w, h)) return InPlaceResult(L, true);
  return InPlaceResult(L, RadBlur(buffer.address, w, h, amount, offsetX, offsetY, zoomBias));
}

// A two-buffer call whose blocks cannot hold the image ends as its early
// out does: with the source address, nothing touched.
bool HoldImages(const PixelArg& source, const PixelArg& destination, std::int32_t w, std::int32_t h) {
  return HoldsImage(source, w, h) && HoldsImage(destination, w, h);
}

int LuaRotHardBlur(lua_State* L) {
  const PixelArg src = ReadPixels(L, 1), dst = ReadPixels(L, 2);
  const std::int32_t w = ReadInteger(L, 3), h = ReadInteger(L, 4);
  const double angle = ReadNumber(L, 5), radius = ReadNumber(L, 6);
  const double offsetX = ReadNumber(L, 7), offsetY = ReadNumber(L, 8);
  const std::int32_t count = ReadInteger(L, 9);
  const double uniformity = ReadNumber(L, 10), curve = ReadNumber(L, 11), balance = ReadNumber(L, 12);
  const std::int32_t seed = ReadInteger(L, 13);
  if (!HoldImages(src, dst, w, h)) return PointerResult(L, src.address);
  return PointerResult(L, RotHardBlur(src.address, dst.address, w, h, angle, radius, offsetX,
                                      offsetY, count, uniformity, curve, balance, seed));
}

int LuaWhirlpool(lua_State* L) {
  const PixelArg src = ReadPixels(L, 1), dst = ReadPixels(L, 2);
  const std::int32_t w = ReadInteger(L, 3), h = ReadInteger(L, 4);
  const double angle = ReadNumber(L, 5), radius = ReadNumber(L, 6);
  const std::int32_t offsetX = ReadInteger(L, 7), offsetY = ReadInteger(L, 8);
  const std::int32_t mode = ReadInteger(L, 9);
  if (!HoldImages(src, dst, w, h)) return PointerResult(L, src.address);
  return PointerResult(L, Whirlpool(src.address, dst.address, w, h, angle, radius, offsetX,
                                    offsetY, mode));
}

int LuaRadHardBlur(lua_State* L) {
  const PixelArg src = ReadPixels(L, 1), dst = ReadPixels(L, 2);
  const std::int32_t w = ReadInteger(L, 3), h = ReadInteger(L, 4);
  const double strength = ReadNumber(L, 5), offsetX = ReadNumber(L, 6), offsetY = ReadNumber(L, 7);
  const std::int32_t count = ReadInteger(L, 8);
  const double uniformity = ReadNumber(L, 9), curve = ReadNumber(L, 10), balance = ReadNumber(L, 11);
  const std::int32_t seed = ReadInteger(L, 12);
  if (!HoldImages(src, dst, w, h)) return PointerResult(L, src.address);
  return PointerResult(L, RadHardBlur(src.address, dst.address, w, h, strength, offsetX, offsetY,
                                      count, uniformity, curve, balance, seed));
}

int LuaDirHardBlur(lua_State* L) {
  const PixelArg src = ReadPixels(L, 1), dst = ReadPixels(L, 2);
  const std::int32_t w = ReadInteger(L, 3), h = ReadInteger(L, 4);
  const double strength = ReadNumber(L, 5);
  const std::int32_t segmentWidth = ReadInteger(L, 6);
  const double direction = ReadNumber(L, 7);
  const double uniformity = ReadNumber(L, 8), curve = ReadNumber(L, 9), balance = ReadNumber(L, 10);
  const std::int32_t seed = ReadInteger(L, 11);
  if (!HoldImages(src, dst, w, h)) return PointerResult(L, src.address);
  return PointerResult(L, DirHardBlur(src.address, dst.address, w, h, strength, segmentWidth,
                                      direction, uniformity, curve, balance, seed));
}

// The registration order is the order the names are stored into the table.
const luaL_Reg kFunctions[] = {
    {"RotBlur_L", LuaRotBlurL},     {"RotBlur_S", LuaRotBlurS},
    {"RotHardBlur", LuaRotHardBlur}, {"Whirlpool", LuaWhirlpool},
    {"RadBlur", LuaRadBlur},         {"RadHardBlur", LuaRadHardBlur},
    {"DirHardBlur", LuaDirHardBlur}, {nullptr, nullptr},
};

// Closing a Lua state unloads the module; the OpenMP runtime's worker
// threads must not outlive its code, so the module stays loaded for the
// life of the process (on Linux the link flag -z nodelete does the same).
void PinModule() {
#ifdef _WIN32
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&PinModule), &self);
#endif
}

}  // namespace
}  // namespace kessrond

KESSROND_EXPORT int luaopen_Kessrond(lua_State* L) {
  kessrond::PinModule();
  luaL_register(L, "Kessrond", kessrond::kFunctions);
  return 1;
}
