// A Lua host for the contention benchmark (bench/contention.sh): loads a
// built module from a directory, as a host application does, and times its
// calls on a 1920 x 1080 picture. It links only Lua, so the same host
// measures any build of the module, and its Windows build runs under wine
// with the DLL.
//
//   kessrond_contention_host MODULE_DIR calls FILTER COUNT
//       the median and the best wall time of COUNT calls, one warm-up call
//       before them: "FILTER median_ms best_ms"
//   kessrond_contention_host MODULE_DIR beside FILTER COUNT
//       COUNT calls of FILTER on 256 x 256, alone and then while another
//       host thread calls RotBlur_S on 3840 x 2160 over and over:
//       "FILTER alone_mean_ms alone_p99_ms beside_mean_ms beside_p99_ms"
//   kessrond_contention_host MODULE_DIR threads FILTER THREADS ROUNDS
//       THREADS host threads, each with its own Lua state and images,
//       making the call at the same moment, against the same THREADS calls
//       made one after another on one thread, best of ROUNDS each:
//       "FILTER together_ms one_after_another_ms"
//
// FILTER: RotBlur_L, RotBlur_S, RadBlur (angle or amount 30), Whirlpool
// (90 degrees, radius H/2) or RotHardBlur (30 degrees, radius H/2).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

constexpr int kW = 1920, kH = 1080;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<std::uint32_t> Picture(int w, int h) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t r = (x * 255) / w, g = (y * 255) / h, b = ((x ^ y) & 0x3f) * 4;
      px[static_cast<std::size_t>(y) * w + x] = 0xff000000u | (r << 16) | (g << 8) | b;
    }
  }
  return px;
}

// One Lua state with the module loaded, and the images of one call.
class Caller {
 public:
  Caller(const std::string& moduleDir, const std::string& filter, int w = kW, int h = kH)
      : filter_(filter),
        w_(w),
        h_(h),
        picture_(Picture(w, h)),
        image_(picture_),
        out_(picture_.size()) {
    lua_ = luaL_newstate();
    luaL_openlibs(lua_);
#ifdef _WIN32
    const std::string pattern = moduleDir + "/?.dll";
#else
    const std::string pattern = moduleDir + "/?.so";
#endif
    lua_getglobal(lua_, "package");
    lua_pushstring(lua_, pattern.c_str());
    lua_setfield(lua_, -2, "cpath");
    lua_pop(lua_, 1);
    lua_getglobal(lua_, "require");
    lua_pushstring(lua_, "Kessrond");
    if (lua_pcall(lua_, 1, 1, 0) != 0) {
      std::fprintf(stderr, "cannot load the module: %s\n", lua_tostring(lua_, -1));
      std::exit(1);
    }
    lua_getfield(lua_, -1, filter_.c_str());
    if (!lua_isfunction(lua_, -1)) {
      std::fprintf(stderr, "unknown filter %s\n", filter_.c_str());
      std::exit(2);
    }
    lua_setfield(lua_, LUA_REGISTRYINDEX, "kessrond_filter");
    lua_pop(lua_, 1);
  }
  ~Caller() { lua_close(lua_); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // A fresh copy of the picture for the next call.
  void Reset() { image_ = picture_; }

  void Call() {
    lua_getfield(lua_, LUA_REGISTRYINDEX, "kessrond_filter");
    const double h = h_, w = w_;
    int n = 0;
    const auto num = [&](double v) { lua_pushnumber(lua_, v), ++n; };
    const auto ptr = [&](void* p) { lua_pushlightuserdata(lua_, p), ++n; };
    ptr(image_.data());
    if (filter_ == "RotBlur_L" || filter_ == "RotBlur_S") {
      for (double v : {w, h, 30.0, 0.0, 0.0, 0.0, 0.0}) num(v);
    } else if (filter_ == "RadBlur") {
      for (double v : {w, h, 30.0, 0.0, 0.0, 0.0}) num(v);
    } else if (filter_ == "Whirlpool") {
      ptr(out_.data());
      for (double v : {w, h, 90.0, h * 0.5, 0.0, 0.0, 1.0}) num(v);
    } else if (filter_ == "RotHardBlur") {
      ptr(out_.data());
      for (double v : {w, h, 30.0, h * 0.5, 0.0, 0.0, 8.0, 0.3, 0.5, 0.0, 7.0}) num(v);
    } else {
      std::fprintf(stderr, "unknown filter %s\n", filter_.c_str());
      std::exit(2);
    }
    if (lua_pcall(lua_, n, 0, 0) != 0) {
      std::fprintf(stderr, "call failed: %s\n", lua_tostring(lua_, -1));
      std::exit(1);
    }
  }

 private:
  std::string filter_;
  int w_, h_;
  lua_State* lua_;
  std::vector<std::uint32_t> picture_, image_, out_;
};

int Calls(const std::string& dir, const std::string& filter, int count) {
  Caller caller(dir, filter);
  caller.Call();  // warm-up: threads started, pages touched
  std::vector<double> ms;
  for (int k = 0; k < count; ++k) {
    caller.Reset();
    const auto start = Clock::now();
    caller.Call();
    ms.push_back(Ms(Clock::now() - start));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s %.2f %.2f\n", filter.c_str(), ms[ms.size() / 2], ms[0]);
  return 0;
}

// Mean and 99th percentile of `ms`, in milliseconds.
std::pair<double, double> MeanP99(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  return {sum / ms.size(), ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

int Beside(const std::string& dir, const std::string& filter, int count) {
  Caller small(dir, filter, 256, 256);
  small.Call();
  const auto series = [&] {
    std::vector<double> ms;
    for (int k = 0; k < count; ++k) {
      small.Reset();
      const auto start = Clock::now();
      small.Call();
      ms.push_back(Ms(Clock::now() - start));
      std::this_thread::sleep_for(
          std::chrono::microseconds(500));  // calls at random points of the other's
    }
    return MeanP99(ms);
  };
  const auto alone = series();
  std::atomic<bool> stop{false}, started{false};
  std::thread large([&] {
    Caller big(dir, "RotBlur_S", 3840, 2160);
    while (!stop.load()) {
      big.Call();
      started.store(true);
    }
  });
  while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto beside = series();
  stop.store(true);
  large.join();
  std::printf("%s %.3f %.3f %.3f %.3f\n", filter.c_str(), alone.first, alone.second, beside.first,
              beside.second);
  return 0;
}

// Releases all waiting threads at once, round after round.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++round_;
    }
    cv_.notify_all();
  }
  void WaitFor(int round) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return round_ >= round; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int round_ = 0;
};

int Threads(const std::string& dir, const std::string& filter, int threads, int rounds) {
  std::vector<std::unique_ptr<Caller>> callers;
  for (int t = 0; t < threads; ++t) callers.push_back(std::make_unique<Caller>(dir, filter));
  callers[0]->Call();  // warm-up of this thread, which makes the calls one after another
  double together = 1e300, oneByOne = 1e300;
  Gate gate;
  std::mutex doneMutex;
  std::condition_variable doneCv;
  int done = 0, warm = 0;
  std::mutex warmUpMutex;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // Warm-up, one host thread at a time: each starts the worker threads
      // of its own, as every thread of a host that has run a while has.
      {
        std::lock_guard<std::mutex> lock(warmUpMutex);
        callers[t]->Call();
      }
      {
        std::lock_guard<std::mutex> lock(doneMutex);
        ++warm;
      }
      doneCv.notify_all();
      for (int r = 1; r <= rounds; ++r) {
        gate.WaitFor(r);
        callers[t]->Call();
        {
          std::lock_guard<std::mutex> lock(doneMutex);
          ++done;
        }
        doneCv.notify_all();
      }
    });
  }
  {
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCv.wait(lock, [&] { return warm == threads; });
  }
  for (int r = 1; r <= rounds; ++r) {
    for (auto& c : callers) c->Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto start = Clock::now();
    gate.Open();
    {
      std::unique_lock<std::mutex> lock(doneMutex);
      doneCv.wait(lock, [&] { return done == threads * r; });
    }
    together = std::min(together, Ms(Clock::now() - start));
    for (auto& c : callers) c->Reset();
    start = Clock::now();
    for (auto& c : callers) c->Call();
    oneByOne = std::min(oneByOne, Ms(Clock::now() - start));
  }
  for (auto& th : pool) th.join();
  std::printf("%s %.2f %.2f\n", filter.c_str(), together, oneByOne);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[2], "calls") == 0) {
    return Calls(argv[1], argv[3], std::max(1, std::atoi(argv[4])));
  }
  if (argc >= 5 && std::strcmp(argv[2], "beside") == 0) {
    return Beside(argv[1], argv[3], std::max(1, std::atoi(argv[4])));
  }
  if (argc >= 6 && std::strcmp(argv[2], "threads") == 0) {
    return Threads(argv[1], argv[3], std::max(1, std::atoi(argv[4])),
                   std::max(1, std::atoi(argv[5])));
  }
  std::fprintf(stderr,
               "usage: kessrond_contention_host MODULE_DIR calls FILTER COUNT\n"
               "       kessrond_contention_host MODULE_DIR beside FILTER COUNT\n"
               "       kessrond_contention_host MODULE_DIR threads FILTER THREADS ROUNDS\n");
  return 2;
}
