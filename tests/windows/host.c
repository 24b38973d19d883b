/* A small Windows host for Kessrond.dll, the way an application embeds
 * Lua: it opens a state, requires the module, runs every filter, closes the
 * state, and does it all again. Closing a state unloads its modules; the
 * module pins itself, so the worker threads it started never run
 * in unmapped code, and every round gives the same pixels.
 *
 * On 32-bit Windows a caller guarantees only 4-byte stack alignment, so the
 * filters are also entered with the stack skewed by 4, 8 and 12 bytes.
 *
 *   host.exe <directory with Kessrond.dll, pixbuf.dll>    exit code 0 = pass */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

/* Every filter once on the same noise, the hash of each result. */
static const char kScript[] =
    "local K = require 'Kessrond'\n"
    "require 'pixbuf'\n"
    "local w, h = 61, 47\n"
    "local src = pixbuf.new(w * h)\n"
    "pixbuf.random(src, 11)\n"
    "local out = {}\n"
    "local function inplace(name, ...)\n"
    "  local img = pixbuf.copy(src)\n"
    "  K[name](pixbuf.light(img), w, h, ...)\n"
    "  out[#out + 1] = name .. '=' .. pixbuf.hash(img)\n"
    "end\n"
    "local function twobuffer(name, ...)\n"
    "  local dst = pixbuf.new(w * h)\n"
    "  K[name](pixbuf.light(src), pixbuf.light(dst), w, h, ...)\n"
    "  out[#out + 1] = name .. '=' .. pixbuf.hash(dst)\n"
    "end\n"
    "inplace('RotBlur_L', 35, 3.5, -2, 0.5, 1)\n"
    "inplace('RotBlur_S', 35, 3.5, -2, 0.5, 1)\n"
    "inplace('RadBlur', 0.4, -4, 6.25, 0.3)\n"
    "twobuffer('RotHardBlur', 20, 30, 1.5, -2.5, 5, 0.5, 1, 0.2, 9)\n"
    "twobuffer('Whirlpool', 90, 25, 3, -2, 0)\n"
    "twobuffer('Whirlpool', 90, 25, 3, -2, 1)\n"
    "twobuffer('RadHardBlur', 0.5, 2.5, -1.5, 6, 0.5, 1, 0.2, 9)\n"
    "twobuffer('DirHardBlur', 7, 5, 0.6, 0.5, 1, 0.2, 9)\n"
    "return table.concat(out, ' ')\n";

static char g_dir[MAX_PATH];

/* Runs the script in a fresh state's protected call; the result string is
 * left on the stack. */
static int run_script(lua_State *L) {
  char cpath[MAX_PATH + 16];
  luaL_openlibs(L);
  lua_getglobal(L, "package");
  snprintf(cpath, sizeof cpath, "%s\\?.dll", g_dir);
  lua_pushstring(L, cpath);
  lua_setfield(L, -2, "cpath");
  lua_pop(L, 1);
  if (luaL_loadbuffer(L, kScript, sizeof kScript - 1, "host")) return lua_error(L);
  lua_call(L, 0, 1);
  return 1;
}

#if defined(__i386__)
/* Calls fn(L) with the stack pointer at `skew` bytes past a 16-byte
 * boundary at the call, as a caller that keeps only 4-byte alignment may. */
static int skewed_call(lua_CFunction fn, lua_State *L, unsigned skew) {
  int result;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl $32, %%esp\n\t"
      "addl %3, %%esp\n\t"
      "movl %2, (%%esp)\n\t"
      "call *%1\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(result)
      : "r"(fn), "r"(L), "r"(skew)
      : "esi", "ecx", "edx", "memory", "cc");
  return result;
}
#endif

static int protected_run(lua_State *L) {
  lua_pushcfunction(L, run_script);
  return lua_pcall(L, 0, 1, 0);
}

/* One round: a state opened, every filter run, the state closed. */
static int round_trip(unsigned skew, char *hashes, size_t size) {
  lua_State *L = luaL_newstate();
  int status;
  if (!L) return 0;
#if defined(__i386__)
  status = skewed_call(protected_run, L, skew);
#else
  (void)skew;
  status = protected_run(L);
#endif
  if (status != 0) {
    fprintf(stderr, "script failed: %s\n", lua_tostring(L, -1));
    lua_close(L);
    return 0;
  }
  snprintf(hashes, size, "%s", lua_tostring(L, -1));
  lua_close(L);
  return 1;
}

int main(int argc, char **argv) {
  static const unsigned skews[] = {0, 4, 8, 12};
  char first[2048], again[2048];
  int failures = 0, i, rounds = 0;
  if (argc != 2 || strlen(argv[1]) >= sizeof g_dir) {
    fprintf(stderr, "usage: host <directory with Kessrond.dll>\n");
    return 2;
  }
  strcpy(g_dir, argv[1]);

  if (GetModuleHandleW(L"Kessrond.dll")) {
    fprintf(stderr, "Kessrond.dll loaded before any state required it\n");
    return 1;
  }
  if (!round_trip(0, first, sizeof first)) return 1;
  printf("%s\n", first);
  /* The state is closed and its modules freed; the pinned module stays. */
  if (!GetModuleHandleW(L"Kessrond.dll")) {
    fprintf(stderr, "Kessrond.dll was unloaded when its Lua state closed\n");
    ++failures;
  }
  for (i = 0; i < 3; ++i) {
    size_t s;
    for (s = 0; s < sizeof skews / sizeof skews[0]; ++s) {
      ++rounds;
      if (!round_trip(skews[s], again, sizeof again)) return 1;
      if (strcmp(first, again) != 0) {
        fprintf(stderr, "round %d (stack skew %u) differs:\n  %s\n", rounds, skews[s], again);
        ++failures;
      }
    }
  }
  if (!GetModuleHandleW(L"Kessrond.dll")) {
    fprintf(stderr, "Kessrond.dll was unloaded\n");
    ++failures;
  }
  printf("%d rounds, %d failed\n", rounds + 1, failures);
  return failures ? 1 : 0;
}
