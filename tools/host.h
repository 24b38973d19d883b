// The tool as a Lua host: a Lua 5.1 state in which `require "Kessrond"`
// finds the module, images as pixel memory, and the `host` table that
// scripts use to load, create and save images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/image.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace kessrond_tool {

struct Filter;

// Where `require` looks for C modules, in this order: next to the
// executable, the build tree (the tool lives in tools/ below Kessrond.so),
// the install layout relative to the executable (bin/ and lib/lua/5.1/), the
// configured install prefix, then Lua's own path (LUA_CPATH or its
// default). `require "Kessrond"` itself is answered by the module built
// into the tool (package.preload), over the library the tool links.
std::string ModuleSearchPath(const std::string& exeDir, const std::string& luaDefault);

// A new state with the standard libraries, the built-in module, the module
// path set and the `host` table installed as a global. Returns null when out of memory.
lua_State* NewHost(const std::string& exeDir);

// An image in a state: a full userdata whose block is exactly the W*H
// pixels, so it can be handed to a filter as it is; `img.pixels` is the same
// memory as a light userdata; `img.width` and `img.height` its size.
struct ImageRef {
  std::uint32_t* pixels = nullptr;
  std::int32_t width = 0, height = 0;
};

// Pushes a new zero-filled image; false (nothing pushed, `error` set) when
// the size cannot be held in 32-bit pixel memory.
bool PushNewImage(lua_State* L, std::int32_t width, std::int32_t height, ImageRef& image,
                  std::string& error);
// Pushes the image decoded from a file ("-": standard input); false
// (nothing pushed, `error` set, naming the file) when it cannot be read.
// `metadata`, when given, receives what the file carries besides pixels.
bool PushLoadedImage(lua_State* L, const std::string& path, ImageRef& image, std::string& error,
                     Metadata* metadata = nullptr, const LoadOptions& options = {});
// The same for a reader that is open (its header read): pushes the image
// decoded into a new block; `path` is recorded as the image's origin.
bool PushDecodedImage(lua_State* L, ImageReader& reader, const std::string& path, ImageRef& image,
                      std::string& error);
// The image at `index`: an image userdata, or a light userdata holding the
// start address of a live image of this state.
bool ToImage(lua_State* L, int index, ImageRef& image);

// Pushes `message` prefixed by the calling script's position, as a Lua
// function's own error would read; the caller then returns lua_error(L)
// once its own C++ objects are gone (a Lua error unwinds with longjmp).
void PushError(lua_State* L, const char* message);
// Runs `step(error)` inside a Lua function; when it returns false, raises
// `error` as the Lua error, after the calling script's position with
// `where` (as PushError words it). The string is gone by then, since a Lua
// error unwinds with longjmp; so must the caller's own C++ objects be.
template <typename Step>
void RaiseUnless(lua_State* L, Step&& step, bool where = false) {
  bool ok;
  {
    std::string error;
    ok = step(error);
    if (!ok && where) PushError(L, error.c_str());
    if (!ok && !where) lua_pushstring(L, error.c_str());
  }
  if (!ok) lua_error(L);
}
// PushLoadedImage for a Lua function: when the file cannot be read, raises
// its error (as PushError words it) instead of returning.
void PushLoadedImageOrRaise(lua_State* L, const char* path, ImageRef& image);

// host.args: the strings given after a script, in a list.
void SetHostArgs(lua_State* L, const std::vector<std::string>& args);
// Lua modules beside the script can be required by name: its directory
// goes first on package.path.
void AddScriptDirToPath(lua_State* L, const std::string& script);

// Saves the image at `index` (see ToImage) as a file; false with `error`.
bool SaveImageAt(lua_State* L, int index, const std::string& path, std::string& error,
                 const SaveOptions& options = {});

// The first line of the error value on top of the stack (or a description
// of a value that is not a string).
std::string ErrorText(lua_State* L);

// Leaves the module table on the stack, or raises an error that says where
// the module was looked for.
void RequireModule(lua_State* L);

// Calls one filter the way a host script does: light userdata addresses,
// the size, then `count` parameters in order. Raises an error when the
// filter hands back no usable result; `*result` is the image that holds it.
void CallFilter(lua_State* L, int module, const Filter& filter, const ImageRef& source,
                const ImageRef* destination, const double* values, std::size_t count,
                ImageRef* result);

// Runs `main` protected in a new host, with `job` as its one argument (a
// light userdata); false with the error's first line.
[[nodiscard]] bool RunHosted(const std::string& exeDir, lua_CFunction main, void* job,
                             std::string& error);

}  // namespace kessrond_tool
