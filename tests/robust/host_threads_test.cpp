// A host that runs several Lua states on several threads at once: each
// thread opens its own state and loads the module, all of them make the
// process's first rotational hard blur call at the same moment (so the
// weight table is built while others want it), then call the other
// filters concurrently. Every result must equal the same call made alone
// afterwards. The tsan build runs this under ThreadSanitizer.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/signatures.h"
#include "common/parallel.h"
#include "remap/weight_table.h"
#include "smooth/bands.h"
#include "tests/robust/lua_host.h"

namespace {

constexpr int kThreads = 8;
constexpr int kW = 37, kH = 23;

// All threads leave Wait() together once the last one has arrived.
class Gate {
 public:
  explicit Gate(int parties) : parties_(parties) {}
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    if (++arrived_ == parties_) {
      cv_.notify_all();
    } else {
      cv_.wait(lock, [&] { return arrived_ >= parties_; });
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int parties_;
  int arrived_ = 0;
};

struct Call {
  const char* name;
  std::vector<double> params;  // the arguments after the sizes
};

// The calls each thread makes; `t` varies the parameters between threads.
std::vector<Call> Calls(int thread) {
  const double t = thread, v = t * 0.37;
  return {
      {"RotHardBlur", {25 + t, 9 + v, 1.5, -2, 4.0 + thread % 3, 0.3, 0.5, 0.2, 11 + t}},
      {"RotBlur_L", {40 + t, 1.5, -2.5, 20 * v, 0.5}},
      {"RotBlur_S", {-35 - t, -3, 2, 10, 1}},
      {"RadBlur", {60 + t, 2, -1, 0.25 * v}},
      {"RadHardBlur", {0.4 + v / 10, 1, -2, 3.0 + thread % 4, 0.2, -0.5, 0.1, 5 + t}},
      {"DirHardBlur", {6 + t, 3.0 + thread % 3, 0.7 + v, 0.4, 0.6, -0.2, 9 - t}},
      {"Whirlpool", {90 + 10 * t, 14, 2, -1, thread % 2 + 0.0}},
      {"RotHardBlur", {-40 - t, 15, 0, 3, 6, 0.1, -0.7, 0, -4 - t}},
  };
}

std::vector<std::uint32_t> Image(int seed) {
  std::vector<std::uint32_t> v(kW * kH);
  std::uint32_t s = 2166136261u ^ static_cast<std::uint32_t>(seed);
  for (auto& px : v) px = (s = s * 1664525u + 1013904223u);
  return v;
}

// One call through Lua; the words of the image that holds the result, or
// an empty vector if the call did not answer as its convention says.
std::vector<std::uint32_t> Run(lua_State* L, const Call& c, int seed) {
  std::vector<std::uint32_t> src = Image(seed), dst(src.size(), 0x55555555u);
  const int base = lua_gettop(L);
  const kessrond::Signature& s = *kessrond::FindSignature(c.name);
  kessrond_test::PushFilter(L, c.name);
  lua_pushlightuserdata(L, src.data());
  if (!s.InPlace()) lua_pushlightuserdata(L, dst.data());
  lua_pushnumber(L, kW);
  lua_pushnumber(L, kH);
  for (double p : c.params) lua_pushnumber(L, p);
  const int nargs = static_cast<int>(c.params.size()) + s.height;
  if (lua_pcall(L, nargs, LUA_MULTRET, 0) != 0 || lua_gettop(L) != base + 1) {
    lua_settop(L, base);
    return {};
  }
  std::vector<std::uint32_t> out = src;
  if (!s.InPlace()) {
    const void* r = lua_touserdata(L, -1);
    if (r == dst.data()) {
      out = dst;
    } else if (r != src.data()) {
      out.clear();
    }
  }
  lua_settop(L, base);
  return out;
}

}  // namespace

int main() {
  if (kessrond::WeightTableBuilt()) {
    std::fprintf(stderr, "FAIL the weight table is built before any call\n");
    return 1;
  }
  // Chunks of a few pixels: teams of several threads even on these small
  // images, all of them sharing the process's thread budget.
  kessrond::SetChunkPixels(29);
  // Passes of the multi-pass blurs fused over bands of two rows, their
  // windows claimed and handed on by the threads of several calls at once;
  // the calls alone below run one pass at a time.
  kessrond::SetFusedBandRows(2);
  Gate opened(kThreads);
  std::vector<std::vector<std::vector<std::uint32_t>>> results(kThreads);
  std::atomic<int> broken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      lua_State* L = kessrond_test::OpenHostState();
      if (!L) ++broken;
      opened.Wait();  // every state is open: the first calls start together
      if (L) {
        for (const Call& c : Calls(t)) results[t].push_back(Run(L, c, t));
        lua_close(L);
      }
    });
  }
  for (auto& th : threads) th.join();
  if (broken) {
    std::fprintf(stderr, "FAIL a Lua state could not load the module\n");
    return 1;
  }

  // The same calls, one at a time, on this thread.
  kessrond::SetFusedBandRows(-1);
  int failures = 0;
  lua_State* L = kessrond_test::OpenHostState();
  for (int t = 0; t < kThreads; ++t) {
    const std::vector<Call> calls = Calls(t);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::vector<std::uint32_t> alone = Run(L, calls[i], t);
      if (alone.empty() || results[t][i] != alone) {
        ++failures;
        std::fprintf(stderr, "FAIL thread %d, %s (call %zu): differs from the same call alone\n", t,
                     calls[i].name, i);
      }
    }
  }
  lua_close(L);
  std::printf("%d host threads x %zu calls each: %s\n", kThreads, Calls(0).size(),
              failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
