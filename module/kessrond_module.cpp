// The module's face: registers the library table and turns each Lua call
// into a call of the filter core. Arguments are all read first, in
// ascending position; the Lua state is not touched again until the answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "api/filter_call.h"
#include "common/signatures.h"
#include "module/lua_args.h"
#include "module/version.h"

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

// Each library function reads the positions of its signature in ascending
// order, each by its kind, then calls the core. A call whose blocks cannot
// hold the image ends as the early out does: in place with its last
// argument, otherwise with the source address, nothing touched.
template <std::size_t kId>
int LuaFilter(lua_State* L) {
  constexpr const Signature& signature = kSignatures[kId];
  PixelArg pixels[3];  // the one or two pixel arguments, by position
  CallValues values;   // every position below is set
  for (int pos = 1; pos <= signature.arity; ++pos) {
    switch (signature.At(pos).kind) {
      case ArgKind::kPixels:
        pixels[pos] = ReadPixels(L, pos);
        values.pixels[pos] = pixels[pos].address;
        break;
      case ArgKind::kInteger:
        values.integers[pos] = ReadInteger(L, pos);
        break;
      case ArgKind::kNumber:
        values.numbers[pos] = ReadNumber(L, pos);
        break;
    }
  }
  const std::int32_t w = values.integers[signature.width], h = values.integers[signature.height];
  bool hold = true;
  for (int pos = 1; pos <= signature.pixelArgs; ++pos) hold = hold && HoldsImage(pixels[pos], w, h);
  if constexpr (signature.InPlace()) {
    return InPlaceResult(L, !hold || CallCore<kId>(values));
  } else {
    return PointerResult(L, hold ? CallCore<kId>(values) : values.pixels[1]);
  }
}

template <std::size_t... I>
constexpr std::array<luaL_Reg, kFilterCount + 1> Registrations(std::index_sequence<I...>) {
  return {{{kSignatureRows[I].name, &LuaFilter<I>}..., {nullptr, nullptr}}};
}

// The registration order is the order the names are stored into the table.
constexpr std::array<luaL_Reg, kFilterCount + 1> kFunctions =
    Registrations(std::make_index_sequence<kFilterCount>());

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
  LuaNewLibrary(L, "Kessrond", kessrond::kFunctions.data());
  return 1;
}
