// The Lua host: images as pixel memory and the `host` table for scripts.
#include "tools/host.h"

#include <cmath>
#include <cstring>

#include "module/kessrond_module.h"
#include "tools/filters.h"
#include "tools/image.h"
#include "tools/paths.h"
#include "tools/progress.h"

#ifndef KESSROND_INSTALL_CMOD_DIR
#define KESSROND_INSTALL_CMOD_DIR ""
#endif

namespace kessrond_tool {
namespace {

const char kImageType[] = "kessrond.image";
const char kLiveImages[] = "kessrond.images";  // start address -> image, weak values

// The size and origin of an image live in its environment table, so the
// userdata block holds nothing but the pixels.
void SetImageInfo(lua_State* L, std::int32_t width, std::int32_t height, const char* path) {
  // The image userdata must be on top of the stack. The new table goes above it, so the userdata
  // is at -2 when lua_setfenv attaches the table and pops it.
  lua_createtable(L, 0, 3);
  lua_pushinteger(L, width);
  lua_setfield(L, -2, "width");
  lua_pushinteger(L, height);
  lua_setfield(L, -2, "height");
  if (path) {
    lua_pushstring(L, path);
    lua_setfield(L, -2, "path");
  }
  lua_setfenv(L, -2);
}

// Leaves the userdata on the stack and returns its address. The pixels are not initialised, and
// the caller must have checked the size. When memory runs out lua_newuserdata raises a Lua error
// instead of returning null.
std::uint32_t* NewImageBlock(lua_State* L, std::int32_t width, std::int32_t height,
                             const char* path) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto* pixels = static_cast<std::uint32_t*>(lua_newuserdata(L, n * 4));
  luaL_getmetatable(L, kImageType);
  lua_setmetatable(L, -2);
  SetImageInfo(L, width, height, path);
  lua_getfield(L, LUA_REGISTRYINDEX, kLiveImages);
  lua_pushlightuserdata(L, pixels);
  // The stack holds userdata, table and key, so -3 is the userdata; after this push -3 is the
  // table, as lua_rawset needs.
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return pixels;
}

// A light userdata is refused by its type. lua_getmetatable pushes nothing when there is no
// metatable, so the early return leaves the stack as it was.
bool IsImage(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
  luaL_getmetatable(L, kImageType);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

// Does no check of its own, so the index must hold an image. It is used before anything is pushed,
// which lets callers pass a negative one.
void ReadImage(lua_State* L, int index, ImageRef& image) {
  image.pixels = static_cast<std::uint32_t*>(lua_touserdata(L, index));
  lua_getfenv(L, index);
  lua_getfield(L, -1, "width");
  lua_getfield(L, -2, "height");
  image.width = static_cast<std::int32_t>(lua_tointeger(L, -2));
  image.height = static_cast<std::int32_t>(lua_tointeger(L, -1));
  lua_pop(L, 3);
}

ImageRef CheckImage(lua_State* L, int index, const char* what) {
  ImageRef image;
  if (!ToImage(L, index, image)) {
    luaL_where(L, 1);
    lua_pushfstring(L, "%s: argument %d is not an image of this host (got %s)", what, index,
                    luaL_typename(L, index));
    lua_concat(L, 2);
    lua_error(L);
  }
  return image;
}

// A size argument: a whole number of pixels, 0 or more.
std::int32_t CheckSize(lua_State* L, int index, const char* what) {
  // The test below is a negated range so that NaN fails it as well; 2.5 fails on floor. What
  // passes fits an int32, which the cast relies on.
  const lua_Number v = luaL_checknumber(L, index);
  if (!(v >= 0 && v <= 2147483647.0 && v == std::floor(v)))
    luaL_error(L, "%s: %s must be a whole number of pixels, not %f", "host.new", what, v);
  return static_cast<std::int32_t>(v);
}

// Pixel coordinates for get/set: whole numbers inside the image.
std::size_t CheckPixel(lua_State* L, const ImageRef& image) {
  const lua_Number x = luaL_checknumber(L, 2), y = luaL_checknumber(L, 3);
  if (!(x >= 0 && x < image.width && x == std::floor(x) && y >= 0 && y < image.height &&
        y == std::floor(y)))
    luaL_error(L, "pixel (%f, %f) is outside the %d x %d image", x, y, image.width, image.height);
  // Rows follow one another without padding: pixel (3, 2) of a picture 10 wide is 2 * 10 + 3 = 23.
  return static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x);
}

int ImageGet(lua_State* L) {
  const ImageRef image = CheckImage(L, 1, "get");
  // Pushed as a number since a pixel of 2^31 or more may not fit lua_Integer, while a double holds
  // any 32-bit value exactly.
  lua_pushnumber(L, image.pixels[CheckPixel(L, image)]);
  return 1;
}

int ImageSet(lua_State* L) {
  const ImageRef image = CheckImage(L, 1, "set");
  const std::size_t i = CheckPixel(L, image);
  const lua_Number v = luaL_checknumber(L, 4);
  if (!(v >= 0 && v <= 4294967295.0 && v == std::floor(v)))
    return luaL_error(L, "set: %f is not a 32-bit pixel value", v);
  image.pixels[i] = static_cast<std::uint32_t>(v);
  return 0;
}

int ImageIndex(lua_State* L) {
  const char* key = lua_tostring(L, 2);
  if (!key) return 0;
  if (std::strcmp(key, "pixels") == 0) {
    // The bare address does not keep the image alive; the script must hold the image itself for as
    // long as the address is in use.
    lua_pushlightuserdata(L, lua_touserdata(L, 1));
    return 1;
  }
  if (std::strcmp(key, "get") == 0) {
    lua_pushcfunction(L, ImageGet);
    return 1;
  }
  if (std::strcmp(key, "set") == 0) {
    lua_pushcfunction(L, ImageSet);
    return 1;
  }
  lua_getfenv(L, 1);
  lua_getfield(L, -1, key);  // width, height, path
  return 1;
}

int ImageLen(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(lua_objlen(L, 1) / 4));
  return 1;
}

int ImageToString(lua_State* L) {
  ImageRef image;
  ReadImage(L, 1, image);
  lua_pushfstring(L, "image %d x %d (%p)", image.width, image.height, image.pixels);
  return 1;
}

int HostLoad(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  Progress::Get().Step(std::string("loading ") + path);
  ImageRef image;
  PushLoadedImageOrRaise(L, path, image);
  return 1;
}

int HostNew(lua_State* L) {
  const std::int32_t width = CheckSize(L, 1, "width");
  const std::int32_t height = CheckSize(L, 2, "height");
  const lua_Number fill = luaL_optnumber(L, 3, 0);
  if (!(fill >= 0 && fill <= 4294967295.0 && fill == std::floor(fill)))
    return luaL_error(L, "host.new: fill %f is not a 32-bit pixel value", fill);
  ImageRef image;
  RaiseUnless(
      L,
      [&](std::string& error) {
        if (PushNewImage(L, width, height, image, error)) return true;
        error = "host.new: " + error;
        return false;
      },
      true);
  const std::size_t n = static_cast<std::size_t>(width) * height;
  const auto value = static_cast<std::uint32_t>(fill);
  for (std::size_t i = 0; i < n; ++i) image.pixels[i] = value;
  return 1;
}

int HostCopy(lua_State* L) {
  const ImageRef from = CheckImage(L, 1, "host.copy");
  // A live image's size always fits, so this block is always obtained.
  ImageRef image;
  // The copy gets no path, so its path field reads nil even when the original was loaded from a
  // file.
  image.pixels = NewImageBlock(L, from.width, from.height, nullptr);
  std::memcpy(image.pixels, from.pixels, static_cast<std::size_t>(from.width) * from.height * 4);
  return 1;
}

int HostSave(lua_State* L) {
  const ImageRef image = CheckImage(L, 1, "host.save");
  const char* path = luaL_checkstring(L, 2);
  const char* format = luaL_optstring(L, 3, nullptr);
  SaveOptions options;
  if (format) {
    if (!ParseImageFormat(format, options.format))
      return luaL_error(L, "host.save: '%s' is not png, jpg, webp or tif", format);
    options.formatGiven = true;
  }
  Progress::Get().Step(std::string("saving ") + path,
                       static_cast<long long>(image.width) * image.height);
  RaiseUnless(
      L, [&](std::string& error) { return SaveImageAt(L, 1, path, error, options); }, true);
  lua_pushboolean(L, 1);
  return 1;
}

// An image comes back itself; an address is looked up as a key, so a start address matches but one
// inside the pixels gives nil.
int HostImage(lua_State* L) {
  if (lua_type(L, 1) != LUA_TLIGHTUSERDATA) {
    if (IsImage(L, 1)) {
      lua_settop(L, 1);
      return 1;
    }
    lua_pushnil(L);
    return 1;
  }
  lua_getfield(L, LUA_REGISTRYINDEX, kLiveImages);
  lua_pushvalue(L, 1);
  lua_rawget(L, -2);
  return 1;
}

const luaL_Reg kHostFunctions[] = {
    {"load", HostLoad}, {"new", HostNew},     {"copy", HostCopy},
    {"save", HostSave}, {"image", HostImage}, {nullptr, nullptr},
};

// Called through lua_cpcall, so an error while setting up becomes a status in NewHost. The
// directory arrives as the light userdata at index 1 and must stay there until it is read.
int OpenHost(lua_State* L) {
  luaL_openlibs(L);

  luaL_newmetatable(L, kImageType);
  lua_pushcfunction(L, ImageIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, ImageLen);
  lua_setfield(L, -2, "__len");
  lua_pushcfunction(L, ImageToString);
  lua_setfield(L, -2, "__tostring");
  lua_pop(L, 1);

  // Weak values let the collector free an image that nothing else refers to, and its entry goes
  // with it, so the lookup does not hand out a freed block.
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kLiveImages);

  luaL_register(L, "host", kHostFunctions);
  lua_newtable(L);
  lua_setfield(L, -2, "images");
  lua_pop(L, 1);

  // The module path, ahead of Lua's own.
  const char* exeDir = static_cast<const char*>(lua_touserdata(L, 1));
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "cpath");
  // This pointer belongs to the string on the stack, which therefore stays there until the new
  // path is built.
  const char* luaDefault = lua_tostring(L, -1);
  {
    const std::string path = ModuleSearchPath(exeDir, luaDefault ? luaDefault : "");
    lua_pushstring(L, path.c_str());
  }
  lua_setfield(L, -3, "cpath");
  lua_pop(L, 1);
  // `require "Kessrond"` takes the built-in module before any file.
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_Kessrond);
  lua_setfield(L, -2, "Kessrond");
  lua_pop(L, 2);
  return 0;
}

}  // namespace

// Lua tries the templates from left to right, so the tool's own directories win over the install
// directory and Lua's default. The pieces added here end in a semicolon, which lets the default be
// appended as it is.
std::string ModuleSearchPath(const std::string& exeDir, const std::string& luaDefault) {
  std::string path = exeDir + "/?.so;" + exeDir + "/../?.so;" + exeDir + "/../lib/lua/5.1/?.so;";
  const std::string installed = KESSROND_INSTALL_CMOD_DIR;
  if (!installed.empty()) path += installed + "/?.so;";
  return path + luaDefault;
}

// The caller owns the state and must close it. Null means it could not be created or set up, and a
// half-built state is closed here.
lua_State* NewHost(const std::string& exeDir) {
  lua_State* L = luaL_newstate();
  if (!L) return nullptr;
  if (lua_cpcall(L, OpenHost, const_cast<char*>(exeDir.c_str())) != 0) {
    lua_close(L);
    return nullptr;
  }
  return L;
}

// On true the image is on top of the stack; on false nothing was pushed. The size is tested first,
// so an oversized request allocates nothing.
bool PushNewImage(lua_State* L, std::int32_t width, std::int32_t height, ImageRef& image,
                  std::string& error) {
  if (!FitsPixelMemory(width, height)) {
    error = std::to_string(width) + " x " + std::to_string(height) +
            " pixels is too large (width * height * 4 must stay below 2^31)";
    return false;
  }
  image.width = width;
  image.height = height;
  image.pixels = NewImageBlock(L, width, height, nullptr);
  std::memset(image.pixels, 0, static_cast<std::size_t>(width) * height * 4);
  return true;
}

bool PushLoadedImage(lua_State* L, const std::string& path, ImageRef& image, std::string& error,
                     Metadata* metadata, const LoadOptions& options) {
  ImageReader reader;
  if (!reader.Open(path, error, options)) return false;
  if (metadata) *metadata = reader.metadata();
  return PushDecodedImage(L, reader, path, image, error);
}

// The reader must be open. Pixels are decoded straight into the Lua block, with no buffer in
// between, and a failed decode pops the block so the stack is balanced. image is set on success.
bool PushDecodedImage(lua_State* L, ImageReader& reader, const std::string& path, ImageRef& image,
                      std::string& error) {
  std::uint32_t* pixels = NewImageBlock(L, reader.width(), reader.height(), path.c_str());
  if (!reader.Decode(pixels, error)) {
    lua_pop(L, 1);
    return false;
  }
  image.pixels = pixels;
  image.width = reader.width();
  image.height = reader.height();
  return true;
}

bool ToImage(lua_State* L, int index, ImageRef& image) {
  if (IsImage(L, index)) {
    ReadImage(L, index, image);
    return true;
  }
  if (lua_type(L, index) != LUA_TLIGHTUSERDATA) return false;
  lua_getfield(L, LUA_REGISTRYINDEX, kLiveImages);
  // The table just pushed shifts relative indices by one, so -1 becomes -2; positive and
  // pseudo-indices stay as they are.
  lua_pushvalue(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
  lua_rawget(L, -2);
  const bool found = IsImage(L, -1);
  if (found) ReadImage(L, -1, image);
  lua_pop(L, 2);
  return found;
}

// Puts the calling script's position before the message and leaves the text on the stack. It does
// not raise the error, so callers can first let their C++ objects go.
void PushError(lua_State* L, const char* message) {
  luaL_where(L, 1);
  lua_pushstring(L, message);
  lua_concat(L, 2);
}

void SetHostArgs(lua_State* L, const std::vector<std::string>& args) {
  lua_getglobal(L, "host");
  lua_createtable(L, static_cast<int>(args.size()), 0);
  for (std::size_t i = 0; i < args.size(); ++i) {
    lua_pushstring(L, args[i].c_str());
    lua_rawseti(L, -2, static_cast<int>(i) + 1);
  }
  lua_setfield(L, -2, "args");
  lua_pop(L, 1);
}

void AddScriptDirToPath(lua_State* L, const std::string& script) {
  lua_getglobal(L, "package");
  lua_pushstring(L, DirName(script).c_str());
  lua_pushliteral(L, "/?.lua;");
  lua_getfield(L, -3, "path");
  lua_concat(L, 3);
  lua_setfield(L, -2, "path");
  lua_pop(L, 1);
}

void PushLoadedImageOrRaise(lua_State* L, const char* path, ImageRef& image) {
  RaiseUnless(
      L, [&](std::string& error) { return PushLoadedImage(L, path, image, error); }, true);
}

bool SaveImageAt(lua_State* L, int index, const std::string& path, std::string& error,
                 const SaveOptions& options) {
  ImageRef image;
  if (!ToImage(L, index, image)) {
    error = "cannot write '" + path + "': not an image";
    return false;
  }
  return SaveImage(path, image.width, image.height, image.pixels, error, options);
}

// Returns a copy, which outlives the Lua state. Later lines are cut, and colons and blanks left at
// the end are trimmed, so a first line ending in not found: loses its colon.
std::string ErrorText(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  if (!text) return std::string("script error (a ") + luaL_typename(L, -1) + " value)";
  std::string line(text);
  const std::size_t newline = line.find('\n');
  if (newline != std::string::npos) line.erase(newline);
  while (!line.empty() && (line.back() == ':' || line.back() == ' ')) line.pop_back();
  return line;
}

// Leaves the module table on the stack, or raises an error that says where
// the module was looked for.
void RequireModule(lua_State* L) {
  lua_getglobal(L, "require");
  lua_pushliteral(L, "Kessrond");
  if (lua_pcall(L, 1, 1, 0) == 0) return;
  const char* message = lua_tostring(L, -1);
  if (message && std::strstr(message, "not found:")) {
    lua_pushliteral(L,
                    "cannot find the Kessrond module (Kessrond.so) next to the tool, in the "
                    "build tree, in lib/lua/5.1 or on LUA_CPATH");
  } else {
    // Line breaks become spaces because ErrorText keeps only the first line of a message.
    luaL_gsub(L, message ? message : "(no message)", "\n\t", " ");
    lua_pushliteral(L, "cannot load the Kessrond module: ");
    lua_insert(L, -2);
    lua_concat(L, 2);
  }
  lua_error(L);
}

// Calls one filter the way a host script does: light userdata addresses,
// the size, then every parameter in order. Raises an error when the
// filter hands back no usable result. The image that holds the result is
// `*result`.
void CallFilter(lua_State* L, int module, const Filter& filter, const ImageRef& source,
                const ImageRef* destination, const double* values, std::size_t count,
                ImageRef* result) {
  const int base = lua_gettop(L);
  lua_getfield(L, module, filter.name);
  if (!lua_isfunction(L, -1)) luaL_error(L, "the Kessrond module has no function %s", filter.name);
  lua_pushlightuserdata(L, source.pixels);
  if (destination) lua_pushlightuserdata(L, destination->pixels);
  lua_pushinteger(L, source.width);
  lua_pushinteger(L, source.height);
  luaL_checkstack(L, static_cast<int>(count), "too many parameters");
  for (std::size_t i = 0; i < count; ++i) lua_pushnumber(L, values[i]);
  lua_call(L, static_cast<int>(count) + (destination ? 4 : 3), LUA_MULTRET);
  const int results = lua_gettop(L) - base;
  if (!destination) {
    if (results == 0)
      luaL_error(L, "%s could not obtain its scratch images (out of memory)", filter.name);
    *result = source;
  } else {
    const void* address = results > 0 ? lua_touserdata(L, base + 1) : nullptr;
    if (address == source.pixels)
      *result = source;
    else if (address == destination->pixels)
      *result = *destination;
    else
      luaL_error(L, "%s returned an address that names neither image", filter.name);
  }
  lua_settop(L, base);
}

// Runs `main` protected in a new host; false with the error's first line.
bool RunHosted(const std::string& exeDir, lua_CFunction main, void* job, std::string& error) {
  lua_State* L = NewHost(exeDir);
  if (!L) {
    error = "cannot start Lua (out of memory)";
    return false;
  }
  lua_pushcfunction(L, main);
  lua_pushlightuserdata(L, job);
  const bool ok = lua_pcall(L, 1, 0, 0) == 0;
  // The message is copied out before lua_close frees it. Closing also frees the host's images, so
  // main must have saved through job whatever is needed later.
  if (!ok) error = ErrorText(L);
  lua_close(L);
  return ok;
}

}  // namespace kessrond_tool
