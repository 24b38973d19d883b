// The module's face: registers the library table and turns each Lua call
// into a call of the public C face, kessrond_apply. Arguments are all read
// first, in ascending position; the Lua state is not touched again until
// the answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <kessrond/kessrond.h>

#include "module/kessrond_module.h"
#include "module/lua_args.h"
#include "module/version.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kessrond_lua {
namespace {

// The release version inside the binary (`strings Kessrond.so | grep Kessrond`);
// the Windows DLL carries it in its version resource as well.
[[maybe_unused]] __attribute__((used)) const char kVersionTag[] = "Kessrond " KESSROND_VERSION;

// Most parameters any filter takes after the image size.
constexpr int kMaxParams = 16;

// Each library function reads its arguments in ascending position: the
// pixels, the size, then every parameter as a number (the library
// truncates the whole ones). A full userdata whose block cannot hold the
// image makes the call end as the early out does: in place with its last
// argument, otherwise with the source address, nothing touched. The
// library's own answer is the source on an early out or a refused image
// and the destination otherwise; in place, only missing working memory
// shows, as no value.
template <int kId>
int LuaFilter(lua_State* L) {
  static const kessrond_filter_info& filter =
      *kessrond_filter_info_of(static_cast<kessrond_filter>(kId));
  const int pixelArgs = filter.in_place ? 1 : 2;
  PixelArg pixels[2];
  for (int i = 0; i < pixelArgs; ++i) pixels[i] = ReadPixels(L, i + 1);
  const std::int32_t width = ReadSize(L, pixelArgs + 1), height = ReadSize(L, pixelArgs + 2);
  double params[kMaxParams];
  for (int i = 0; i < filter.param_count; ++i) params[i] = ReadNumber(L, pixelArgs + 3 + i);
  bool hold = true;
  for (int i = 0; i < pixelArgs; ++i) hold = hold && HoldsImage(pixels[i], width, height);
  if (filter.in_place) {
    if (!hold) return InPlaceResult(L, true);
    const kessrond_status status =
        kessrond_apply(static_cast<kessrond_filter>(kId), nullptr, 0, pixels[0].address, 0, width,
                       height, params, static_cast<std::size_t>(filter.param_count), nullptr);
    return InPlaceResult(L, status != KESSROND_ERROR_MEMORY);
  }
  if (!hold) return PointerResult(L, pixels[0].address);
  const kessrond_pixel* result = pixels[0].address;
  (void)kessrond_apply(static_cast<kessrond_filter>(kId), pixels[0].address, 0, pixels[1].address,
                       0, width, height, params, static_cast<std::size_t>(filter.param_count),
                       &result);
  return PointerResult(L, result);
}

// The library table in the filters' order, which is the order the names
// are stored into it.
template <int... I>
const luaL_Reg* Registrations(std::integer_sequence<int, I...>) {
  static const std::array<luaL_Reg, sizeof...(I) + 1> functions = {
      {{kessrond_filter_info_of(static_cast<kessrond_filter>(I))->name, &LuaFilter<I>}...,
       {nullptr, nullptr}}};
  return functions.data();
}

// Closing a Lua state unloads the module; the parallel loops' worker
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
}  // namespace kessrond_lua

KESSROND_MODULE_EXPORT int luaopen_Kessrond(lua_State* L) {
  kessrond_lua::PinModule();
  LuaNewLibrary(
      L, "Kessrond",
      kessrond_lua::Registrations(std::make_integer_sequence<int, KESSROND_FILTER_COUNT>()));
  return 1;
}
