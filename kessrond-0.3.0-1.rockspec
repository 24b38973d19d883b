-- Builds and installs the Kessrond module for the Lua that luarocks targets
-- (5.1 and LuaJIT, 5.2, 5.3, 5.4): luarocks [--lua-version 5.X] make
rockspec_format = "3.0"
package = "kessrond"
version = "0.3.0-1"
source = {
   url = "file://.",
}
description = {
   summary = "Image filters for Lua 5.1 to 5.4: rotational, radial and hard blurs, whirlpool",
   detailed = [[
Kessrond is a native module for Lua 5.1 to 5.4 (and LuaJIT) scripts whose
host hands them raw 32-bit pixel memory (light or full userdata) with the
image's width and height. require "Kessrond" gives seven filters:
RotBlur_L, RotBlur_S, RadBlur (in place) and RotHardBlur, RadHardBlur,
DirHardBlur, Whirlpool (source to destination), with the same results in
every Lua version; from 5.2 on it makes no global. Per-pixel work runs on
every core the process may use, on worker threads of its own.
]],
   license = "MIT",
}
dependencies = {
   "lua >= 5.1, < 5.5",
}
build = {
   -- The project's CMake files set the compiler flags for every target:
   -- -ffp-contract=off and no fast-math, so results
   -- are the same bit for bit wherever the module is built.
   type = "cmake",
   variables = {
      CMAKE_BUILD_TYPE = "Release",
      CMAKE_INSTALL_PREFIX = "$(PREFIX)",
      -- luarocks deploys what the rock installs in its lib/ directory to
      -- the tree's C module directory of its Lua.
      KESSROND_LUA_CMOD_DIR = "$(LIBDIR)",
      -- The target Lua's headers: their version is the module's.
      KESSROND_LUA_INCLUDE_DIR = "$(LUA_INCDIR)",
      KESSROND_BUILD_TOOL = "OFF",
      KESSROND_BUILD_TESTS = "OFF",
      KESSROND_BUILD_BENCH = "OFF",
      KESSROND_BUILD_GEGL = "OFF",
      -- The module alone: no C library, header or package files.
      KESSROND_INSTALL_LIBRARY = "OFF",
   },
}
