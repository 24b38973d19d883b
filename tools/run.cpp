// kessrond run: a Lua script of the user's with this tool as its host.
#include "tools/run.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/host.h"
#include "tools/image.h"
#include "tools/progress.h"

namespace kessrond_tool {

const char kRunHelp[] =
    "A script run by `kessrond run` receives the input images as its arguments (...)\n"
    "and in host.images, and the ARGs as strings in host.args. An image is a full\n"
    "userdata whose memory is the pixels, one 32-bit word each (alpha in bits 24-31,\n"
    "red 16-23, green 8-15, blue 0-7), row by row from the top:\n"
    "  img.pixels                the same memory as a light userdata\n"
    "  img.width, img.height     its size; img.path the file it came from\n"
    "  img:get(x, y)             one pixel's word (x, y from 0)\n"
    "  img:set(x, y, word)\n"
    "  host.load(path)           an image from a file\n"
    "  host.new(width, height [, word])   a new image filled with word (0)\n"
    "  host.copy(img)            a new image with the same pixels\n"
    "  host.save(img, path [, format])  write an image, or the image whose\n"
    "                            address a filter returned (format: png, jpg,\n"
    "                            webp, tif; otherwise the extension says)\n"
    "  host.image(address)       the image whose pixels start at a light userdata\n"
    "The script loads the filters itself: local K = require \"Kessrond\".\n";

namespace {

// Borrowed pointers into Run's arguments and locals, which stay alive until the protected call has
// ended.
struct RunJob {
  const char* script;
  const std::vector<std::string>* images;
  const std::vector<std::string>* args;
};

// Runs under lua_pcall with the RunJob as its only argument. It fills host.images first, then
// compiles the script and calls it with the same images.
int RunMain(lua_State* L) {
  const auto* job = static_cast<const RunJob*>(lua_touserdata(L, 1));
  const int count = static_cast<int>(job->images->size());
  SetHostArgs(L, *job->args);
  lua_getglobal(L, "host");
  lua_getfield(L, -1, "images");
  const int list = lua_gettop(L);
  for (int i = 0; i < count; ++i) {
    const char* path = (*job->images)[static_cast<std::size_t>(i)].c_str();
    // The label strings are temporaries that die with this statement, so none is alive when the
    // load below raises an error.
    Progress::Get().Step("[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] loading " +
                         path);
    ImageRef image;
    PushLoadedImageOrRaise(L, path, image);
    // Pops the image into host.images, which keeps it reachable for the garbage collector. Lua
    // lists start at 1, hence i + 1.
    lua_rawseti(L, list, i + 1);
  }
  AddScriptDirToPath(L, job->script);
  // Compiles without running. On success the function stays on the stack, where lua_call expects
  // it: below its arguments. On failure the message is on top, ready for lua_error.
  if (luaL_loadfile(L, job->script) != 0) return lua_error(L);
  // Lua promises a C function only a small number of free stack slots, so a long image list has to
  // reserve its own.
  luaL_checkstack(L, count, "too many images");
  for (int i = 1; i <= count; ++i) lua_rawgeti(L, list, i);
  Progress::Get().Step(std::string("running ") + job->script);
  lua_call(L, count, 0);
  return 0;
}

}  // namespace

int AddTraceback(lua_State* L) {
  // An error value that is neither a string nor a number passes through unchanged.
  if (!lua_isstring(L, 1)) return 1;
  lua_Debug frame;
  bool script = false;
  // Level 0 is this handler itself, so the search starts at 1. It ends at the first script frame,
  // or when lua_getstack reports that no level is left.
  for (int level = 1; !script && lua_getstack(L, level, &frame); ++level) {
    lua_getinfo(L, "S", &frame);
    script = frame.what[0] == 'L' || frame.what[0] == 'm';  // "Lua" or "main"
  }
  if (!script) return 1;
  lua_getglobal(L, "debug");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return 1;
  }
  // A script can replace or clear the debug table, so both lookups are checked and the plain
  // message is returned if either fails.
  lua_getfield(L, -1, "traceback");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 2);
    return 1;
  }
  lua_pushvalue(L, 1);
  // Level 1 would be this handler, so the trace starts at 2, the function that raised the error.
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

std::string ScriptErrorText(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  // lua_tostring gives null for a table, nil or another value without a text form.
  if (!text) return ErrorText(L);
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

namespace {

// RunHosted with the traceback handler, keeping the whole message.
bool RunScript(const std::string& exeDir, RunJob& job, std::string& error) {
  lua_State* L = NewHost(exeDir);
  if (!L) {
    error = "cannot start Lua (out of memory)";
    return false;
  }
  // The handler goes in first, at stack index 1, which is what the last argument of lua_pcall
  // refers to.
  lua_pushcfunction(L, AddTraceback);
  lua_pushcfunction(L, RunMain);
  lua_pushlightuserdata(L, &job);
  const bool ok = lua_pcall(L, 1, 0, 1) == 0;
  // The message is copied into `error` before lua_close frees the string it came from.
  if (!ok) error = ScriptErrorText(L);
  lua_close(L);
  return ok;
}

}  // namespace

int Run(const std::string& exeDir, const std::vector<std::string>& args) {
  if (args.empty()) return Fail("usage: kessrond run SCRIPT.lua [IMAGE ...] [-- ARG ...]", 2);
  if (args[0] == "--help" || args[0] == "-h") {
    std::printf("usage: kessrond run SCRIPT.lua [IMAGE ...] [-- ARG ...]\n\n%s", kRunHelp);
    return 0;
  }
  const auto dashes = std::find(args.begin() + 1, args.end(), "--");
  const std::vector<std::string> images(args.begin() + 1, dashes);
  // Skips the separator itself. `s.lua a.png -- x` gives the images {a.png} and the arguments {x};
  // without a `--` this range is empty.
  const std::vector<std::string> scriptArgs(dashes == args.end() ? dashes : dashes + 1, args.end());
  RunJob job{args[0].c_str(), &images, &scriptArgs};
  std::string error;
  if (!RunScript(exeDir, job, error)) return Fail(error);
  Progress::Get().Done();
  return 0;
}

}  // namespace kessrond_tool
