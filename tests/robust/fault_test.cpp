// Scratch images that cannot be obtained: the in-place filters, called
// from Lua, hand back no value, leave the caller's buffer as it was and
// release whatever they did obtain. Windows of fused passes that cannot be
// obtained: the call blurs one pass at a time instead. Built against the core compiled with
// KESSROND_FAULT_HOOKS; leaks show under LeakSanitizer (the sanitize build)
// and valgrind (the release build), and as a change in malloc's count of
// mapped bytes when neither is present.
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/signatures.h"
#include "common/scratch.h"
#include "smooth/bands.h"
#include "tests/robust/lua_host.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESSROND_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESSROND_TEST_ASAN 1
#endif
#endif

namespace {

// Fails the requests whose bits are set in g_failing (bit 0: the first
// request of the call, bit 1: the second); counts the requests.
unsigned g_failing = 0;
int g_requests = 0;

void* FaultyAllocate(std::size_t bytes) {
  const int k = g_requests++;
  if (k < 31 && (g_failing >> k) & 1u) return nullptr;
  return std::malloc(bytes);
}

// The windows of fused passes: fails the requests whose bits are set in
// g_bandFailing, counting them.
unsigned g_bandFailing = 0;
int g_bandRequests = 0;
void* FaultyBandAllocate(std::size_t bytes) {
  const int k = g_bandRequests++;
  if (k < 31 && (g_bandFailing >> k) & 1u) return nullptr;
  return std::malloc(bytes);
}

int g_failures = 0;
void Check(bool ok, const char* filter, const char* what, unsigned failing) {
  if (ok) return;
  ++g_failures;
  std::fprintf(stderr, "FAIL %s (failing requests %u): %s\n", filter, failing, what);
}

// Calls the in-place filter `f` on `image` (a light userdata) with a
// blurring amount `amount` and returns the number of values it handed
// back; the arguments it reads after the amount are small sensible values,
// the last one a marker string.
int CallInPlace(lua_State* L, const kessrond::Signature& f, std::vector<std::uint32_t>& image,
                int w, int h, double amount) {
  const int base = lua_gettop(L);
  kessrond_test::PushFilter(L, f.name);
  for (int pos = 1; pos <= f.arity; ++pos) {
    if (pos == 1) {
      lua_pushlightuserdata(L, image.data());
    } else if (pos == f.width || pos == f.height) {
      lua_pushnumber(L, pos == f.width ? w : h);
    } else if (pos == f.amount) {
      lua_pushnumber(L, amount);
    } else if (pos == f.arity) {
      lua_pushstring(L, "last");
    } else {
      lua_pushnumber(L, pos == f.amount + 1 ? 1.5 : 0.25);
    }
  }
  if (lua_pcall(L, f.arity, LUA_MULTRET, 0) != 0) return -1;
  const int results = lua_gettop(L) - base;
  lua_settop(L, base);
  return results;
}

std::vector<std::uint32_t> Image(int w, int h) {
  std::vector<std::uint32_t> v(static_cast<std::size_t>(w) * h);
  std::uint32_t s = 12345;
  for (auto& px : v) px = (s = s * 1664525u + 1013904223u);
  return v;
}

std::size_t MappedBytes() {
#if defined(__GLIBC__) && !defined(KESSROND_TEST_ASAN)
  return mallinfo2().hblkhd;
#else
  return 0;
#endif
}

}  // namespace

int main() {
#if defined(__GLIBC__) && !defined(KESSROND_TEST_ASAN)
  // A fixed threshold: every scratch image of the large image below is
  // mapped on its own, and the count of mapped bytes shows one not freed.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
  lua_State* L = kessrond_test::OpenHostState();
  if (!L) return 2;
  kessrond::SetScratchAllocatorForTesting(FaultyAllocate);
  kessrond::SetBandAllocatorForTesting(FaultyBandAllocate);

  const int w = 160, h = 120;  // 75 KiB per scratch image
  const struct {
    unsigned failing;
    const char* what;
  } faults[] = {{1u, "first"}, {2u, "second"}, {3u, "both"}};
  int filters = 0;
  for (const kessrond::Signature& f : kessrond::kSignatures) {
    if (!f.InPlace()) continue;
    ++filters;
    // What a call makes of the image when allocation works.
    std::vector<std::uint32_t> blurred = Image(w, h);
    g_failing = 0;
    Check(CallInPlace(L, f, blurred, w, h, 40) == 1, f.name, "a working call hands back one value",
          0);

    for (const auto& fault : faults) {
      for (double amount : {40.0, 0.0}) {  // the early out comes after the scratch images
        std::vector<std::uint32_t> image = Image(w, h);
        const std::vector<std::uint32_t> before = image;
        lua_gc(L, LUA_GCCOLLECT, 0);
        const std::size_t mapped = MappedBytes();
        for (int round = 0; round < 5; ++round) {
          g_failing = fault.failing;
          g_requests = 0;
          const int results = CallInPlace(L, f, image, w, h, amount);
          g_failing = 0;
          Check(results == 0, f.name, "a failed scratch request hands back no value",
                fault.failing);
          Check(g_requests >= 1, f.name, "no scratch request was made", fault.failing);
        }
        Check(image == before, f.name, "the buffer changed", fault.failing);
        lua_gc(L, LUA_GCCOLLECT, 0);
        Check(MappedBytes() == mapped, f.name, "memory was not released", fault.failing);
      }
    }

    // An empty image asks for 0 bytes, which counts as obtained.
    std::vector<std::uint32_t> none(1, 7);
    g_failing = ~0u;
    g_requests = 0;
    Check(CallInPlace(L, f, none, 0, h, 40) == 1, f.name,
          "an empty image still hands back one value", ~0u);
    g_failing = 0;

    // Nothing of the failed calls lingers: the next call blurs as before.
    std::vector<std::uint32_t> again = Image(w, h);
    Check(CallInPlace(L, f, again, w, h, 40) == 1 && again == blurred, f.name,
          "a call after the failures differs from one before them", 0);

    // Fused passes whose windows cannot be obtained (the first request, or
    // one after others succeeded): the call runs its passes one at a time
    // instead, with the same words, and releases what it got.
    const std::int32_t bands = kessrond::SetFusedBandRows(2);
    // (the second: a run under a cap of two threads asks for two sets)
    for (unsigned failing : {1u, 2u}) {
      std::vector<std::uint32_t> image = Image(w, h);
      lua_gc(L, LUA_GCCOLLECT, 0);
      const std::size_t mapped = MappedBytes();
      g_bandFailing = failing;
      g_bandRequests = 0;
      Check(CallInPlace(L, f, image, w, h, 40) == 1, f.name, "windows not obtained: not one value",
            failing);
      Check(g_bandRequests > (failing == 2u ? 1 : 0), f.name, "no window request failed", failing);
      Check(image == blurred, f.name, "windows not obtained: other words than one pass at a time",
            failing);
      g_bandFailing = 0;
      lua_gc(L, LUA_GCCOLLECT, 0);
      Check(MappedBytes() == mapped, f.name, "window memory was not released", failing);
    }
    kessrond::SetFusedBandRows(bands);
  }

  kessrond::SetScratchAllocatorForTesting(nullptr);
  kessrond::SetBandAllocatorForTesting(nullptr);
  lua_close(L);
  std::printf("scratch faults (first, second, both requests) on %d filters: %s\n", filters,
              g_failures ? "FAILED" : "ok");
  return g_failures ? 1 : 0;
}
