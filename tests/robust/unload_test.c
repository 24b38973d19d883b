/* Opening and closing Lua states many times in one process: each state
 * loads the real Kessrond.so through require, runs every filter (so the
 * worker threads exist), and is closed, which dlcloses the module.
 * The module is linked to stay loaded (-z nodelete); without that the code
 * the idle worker threads sit in could be unmapped under them. Built three
 * times: against the Lua 5.1 library, LuaJIT's, and Lua 5.4's (with the
 * module built for 5.4).
 *
 *   unload_test MODULE_PATH [ROUNDS] */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

enum { W = 29, H = 17 };

static const char *const script =
    "local K = require 'Kessrond'\n"
    "local src, dst, w, h = ...\n"
    "K.RotBlur_L(src, w, h, 45, 1, -1, 10, 0)\n"
    "K.RotBlur_S(src, w, h, -30, 0, 2, 0, 1)\n"
    "K.RadBlur(src, w, h, 50, 0.5, 0, 0.25)\n"
    "K.RotHardBlur(src, dst, w, h, 30, 8, 0, 0, 4, 0.5, 0.5, 0, 7)\n"
    "K.Whirlpool(src, dst, w, h, 90, 10, 0, 0, 0)\n"
    "K.RadHardBlur(src, dst, w, h, 0.3, 0, 0, 3, 0.5, 0.5, 0, 7)\n"
    "K.DirHardBlur(src, dst, w, h, 4, 3, 0.5, 0.5, 0.5, 0, 7)\n"
    "return 1\n";

int main(int argc, char **argv) {
  static uint32_t src[W * H], dst[W * H];
  const char *module = argc > 1 ? argv[1] : NULL;
  const int rounds = argc > 2 ? atoi(argv[2]) : 200;
  char dir[4096], cpath[4200];
  const char *slash;
  int round, i;
  if (!module || !(slash = strrchr(module, '/')) || (size_t)(slash - module) >= sizeof dir) {
    fprintf(stderr, "usage: unload_test /path/to/Kessrond.so [rounds]\n");
    return 2;
  }
  memcpy(dir, module, (size_t)(slash - module));
  dir[slash - module] = 0;
  snprintf(cpath, sizeof cpath, "%s/?.so", dir);
  for (i = 0; i < W * H; ++i) src[i] = (uint32_t)i * 2654435761u;

  for (round = 0; round < rounds; ++round) {
    lua_State *L = luaL_newstate();
    void *still;
    luaL_openlibs(L);
    lua_getglobal(L, "package");
    lua_pushstring(L, cpath);
    lua_setfield(L, -2, "cpath");
    lua_pop(L, 1);
    if (luaL_loadstring(L, script) != 0) {
      fprintf(stderr, "FAIL %s\n", lua_tostring(L, -1));
      return 1;
    }
    lua_pushlightuserdata(L, src);
    lua_pushlightuserdata(L, dst);
    lua_pushnumber(L, W);
    lua_pushnumber(L, H);
    if (lua_pcall(L, 4, 1, 0) != 0 || lua_tonumber(L, -1) != 1) {
      fprintf(stderr, "FAIL round %d: %s\n", round,
              lua_isstring(L, -1) ? lua_tostring(L, -1) : "no answer");
      return 1;
    }
    lua_close(L); /* unloads the module's handle */
    /* The module is still mapped: closing the state did not unload it. */
    still = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    if (!still) {
      fprintf(stderr, "FAIL round %d: the module was unloaded when its Lua state closed\n", round);
      return 1;
    }
    dlclose(still);
  }
  printf("%d rounds of open, run every filter, close: ok\n", rounds);
  return 0;
}
