// A host that drives the module the hard ways real hosts do, each case in a
// fresh process of its own under a watchdog (a hang is a failure, not a
// stuck test):
//
//   fork-after-call    a call, then fork(); the child calls at once
//   fork-during-call   fork() while another host thread is mid-call; the
//                      child calls
//   address-space      a cold RotBlur_S 8000 x 6000 under tight address
//                      space limits (setrlimit RLIMIT_AS, as `ulimit -v`)
//   no-threads         no thread can be started (RLIMIT_NPROC of 1)
//   cancel             pthread_cancel of host threads mid-call, beside
//                      other callers
//   small-stack        every filter from a thread with a 16 KB stack
//   idle               no CPU used by the workers in idle seconds after
//                      a burst of calls
//   thread-exit        host threads ended mid-call by asynchronous
//                      cancellation and by pthread_exit from a signal
//                      handler, beside other callers; run by name only
//                      (see kByName)
//   many-hosts [S]     64 host threads make random calls (every filter,
//                      sizes up to 1920 x 1080) for S seconds (8); prints
//                      the calls per second
//   rounding           callers in every rounding mode (and flush-to-zero),
//                      one of them the process's first, which starts the
//                      workers: the words of the default mode, on one
//                      thread and on all, and the caller's mode kept
//   dlopen             libkessrond.so opened, called and closed again and
//                      again: no crash, no thread left per cycle
//   team               a table of thread caps (kessrond_set_threads,
//                      OMP_NUM_THREADS, the calling thread's affinity, a
//                      main thread pinned to one CPU): the threads that work
//                      on a large call, counted from their run times, are
//                      more than one where more are allowed, never more
//                      than the cap, and one where the cap is 1
//
// Every call must give the words of the same call made alone, or, where
// memory runs out, no value; the process must never end on its own.
//
//   runtime_host_test            runs every case, each in a child
//   runtime_host_test CASE       runs one case in this process
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kessrond/kessrond.h"
#include "tests/robust/lua_host.h"
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

using Words = std::vector<std::uint32_t>;

Words Picture(int w, int h, std::uint32_t seed) {
  Words px(static_cast<std::size_t>(w) * h);
  std::uint32_t s = 2166136261u ^ seed;
  for (auto& p : px) p = (s = s * 1664525u + 1013904223u);
  return px;
}

std::uint64_t Hash(const Words& v) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint32_t x : v) h = (h ^ x) * 1099511628211ull;
  return h;
}

// An in-place filter through Lua on `image`: true if it answered with the
// image, false if with no value (memory not obtained).
bool InPlace(lua_State* L, const char* name, Words& image, int w, int h,
             std::vector<double> params) {
  const int base = lua_gettop(L);
  kessrond_test::PushFilter(L, name);
  lua_pushlightuserdata(L, image.data());
  lua_pushnumber(L, w);
  lua_pushnumber(L, h);
  for (double p : params) lua_pushnumber(L, p);
  if (lua_pcall(L, 3 + static_cast<int>(params.size()), LUA_MULTRET, 0) != 0) {
    std::fprintf(stderr, "FAIL %s raised: %s\n", name, lua_tostring(L, -1));
    std::exit(3);
  }
  const bool answered = lua_gettop(L) > base && !lua_isnil(L, base + 1);
  lua_settop(L, base);
  return answered;
}

// The call most cases make: about 10 ms on all cores, long enough to be
// caught in the middle.
constexpr int kW = 1920, kH = 1080;
std::uint64_t BlurHash(lua_State* L, std::uint32_t seed, int w = kW, int h = kH) {
  Words image = Picture(w, h, seed);
  if (!InPlace(L, "RotBlur_L", image, w, h, {30, 40, -25, 0, 0})) return 0;
  return Hash(image);
}

lua_State* State() {
  lua_State* L = kessrond_test::OpenHostState();
  if (!L) {
    std::fprintf(stderr, "FAIL no Lua state\n");
    std::exit(3);
  }
  return L;
}

// Waits for `child` at most `seconds`; its exit status, or -1 when it had to
// be killed, or 128 + its signal.
int Reap(pid_t child, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -2;
    if (std::chrono::steady_clock::now() > end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    usleep(2000);
  }
}

// fork(); the child checks that its call gives `want`. Failures counted.
int ForkAndCall(lua_State* L, std::uint64_t want, const char* what) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);
    _exit(BlurHash(L, 7) == want ? 0 : 1);
  }
  const int status = Reap(child, 30);
  if (status == 0) return 0;
  std::fprintf(stderr, "FAIL %s: the child %s\n", what,
               status == -1 ? "hung" : ("ended with status " + std::to_string(status)).c_str());
  return 1;
}

int ForkAfterCall() {
  lua_State* L = State();
  const std::uint64_t want = BlurHash(L, 7);
  int failures = 0;
  for (int i = 0; i < 5; ++i) failures += ForkAndCall(L, want, "fork after a call");
  lua_close(L);
  return failures;
}

int ForkDuringCall() {
  lua_State* L = State();
  const std::uint64_t want = BlurHash(L, 7);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, calls{0};
  std::thread other([&] {
    lua_State* M = State();
    while (!stop.load()) {
      if (BlurHash(M, 7) != want) ++wrong;
      ++calls;
    }
    lua_close(M);
  });
  int failures = 0;
  for (int i = 0; i < 20; ++i) {
    while (calls.load() < i) std::this_thread::yield();
    usleep(static_cast<useconds_t>(i * 373 % 6000));  // somewhere inside a call
    failures += ForkAndCall(L, want, "fork during another thread's call");
  }
  stop.store(true);
  other.join();
  if (wrong.load() != 0) {
    std::fprintf(stderr, "FAIL the parent's other thread got wrong words %d times\n", wrong.load());
    ++failures;
  }
  lua_close(L);
  return failures;
}

long AddressSpaceInUse() {
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * sysconf(_SC_PAGESIZE);
}

// A cold large call (nothing has run yet) in a child per limit: the
// image's 183 MiB are there, the two scratch images of as much again are
// not always; no value or the right words, never an exit.
int AddressSpace() {
#if defined(__SANITIZE_ADDRESS__)
  std::printf("address-space: skipped (AddressSanitizer reserves terabytes of address space)\n");
  return 0;
#endif
  constexpr int w = 8000, h = 6000;
  int failures = 0, answered = 0, refused = 0;
  std::uint64_t want = 0;
  const std::vector<double> params = {20, 0, 0, 0, 0};
  for (int extraMiB : {0, 40, 200, 370, 390, 420, 480, 560}) {  // 0: no limit
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      alarm(60);
      Words image = Picture(w, h, 3);
      lua_State* L = State();
      if (extraMiB > 0) {
        const rlim_t limit =
            static_cast<rlim_t>(AddressSpaceInUse()) + (static_cast<rlim_t>(extraMiB) << 20);
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_AS, &r);
      }
      const bool ok = InPlace(L, "RotBlur_S", image, w, h, params);
      const std::uint64_t got = ok ? Hash(image) : 0;
      if (write(pipeFd[1], &got, sizeof got) != sizeof got) _exit(4);
      _exit(0);
    }
    close(pipeFd[1]);
    std::uint64_t got = 0;
    const bool read_ = read(pipeFd[0], &got, sizeof got) == sizeof got;
    close(pipeFd[0]);
    const int status = Reap(child, 90);
    if (status != 0 || !read_) {
      std::fprintf(stderr,
                   "FAIL RotBlur_S %dx%d with %d MiB of address space to spare: the process %s\n",
                   w, h, extraMiB,
                   status == -1 ? "hung" : ("ended with status " + std::to_string(status)).c_str());
      ++failures;
      continue;
    }
    if (extraMiB == 0) {
      want = got;  // the words to expect
      if (got == 0) {
        std::fprintf(stderr, "FAIL RotBlur_S %dx%d gave no value without a limit\n", w, h);
        return failures + 1;
      }
    } else if (got == 0) {
      ++refused;
    } else if (got == want) {
      ++answered;
    } else {
      std::fprintf(stderr, "FAIL RotBlur_S %dx%d with %d MiB to spare: wrong words\n", w, h,
                   extraMiB);
      ++failures;
    }
  }
  std::printf("address-space: %d answered, %d no value\n", answered, refused);
  return failures;
}

// No thread can be started: the user may own one process (this one). Root
// is exempt from the limit, so a root run gives the child another user.
int NoThreads() {
  lua_State* L = State();
  const std::uint64_t want = BlurHash(L, 7);
  lua_close(L);
  const pid_t child = fork();
  if (child == 0) {
    alarm(30);
    if (getuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(5);
    const rlimit r{1, 1};
    if (setrlimit(RLIMIT_NPROC, &r) != 0) _exit(6);
    // The module's first call in this process, with a fresh state: the
    // workers are started now, or not at all.
    lua_State* M = State();
    _exit(BlurHash(M, 7) == want && BlurHash(M, 7) == want ? 0 : 1);
  }
  const int status = Reap(child, 40);
  if (status == 0) return 0;
  std::fprintf(stderr, "FAIL a call where no thread can be started: the process %s\n",
               status == -1 ? "hung" : ("ended with status " + std::to_string(status)).c_str());
  return 1;
}

// Three host threads call in a loop; one of them is cancelled in the
// middle of a call (deferred cancellation: it ends at its next
// cancellation point). The others' words must stay right, and so must the
// calls made afterwards.
// A quarter of the usual call: still a full team, and quick enough for ten
// rounds under the sanitizers on a loaded machine.
constexpr int kCancelW = 960, kCancelH = 540;
struct Caller {
  std::uint64_t want;
  std::atomic<int> calls{0}, wrong{0};
  std::atomic<bool> stop{false};
};

void* CallLoop(void* arg) {
  Caller& c = *static_cast<Caller*>(arg);
  lua_State* L = State();
  // Closed when the thread is cancelled too.
  pthread_cleanup_push([](void* s) { lua_close(static_cast<lua_State*>(s)); }, L);
  while (!c.stop.load()) {
    if (BlurHash(L, 7, kCancelW, kCancelH) != c.want) ++c.wrong;
    ++c.calls;
    pthread_testcancel();
  }
  pthread_cleanup_pop(1);
  return nullptr;
}

int Cancel() {
  lua_State* L = State();
  const std::uint64_t want = BlurHash(L, 7, kCancelW, kCancelH);
  int failures = 0;
  for (int round = 0; round < 10; ++round) {
    Caller callers[3];
    pthread_t threads[3];
    for (int k = 0; k < 3; ++k) {
      callers[k].want = want;
      pthread_create(&threads[k], nullptr, CallLoop, &callers[k]);
    }
    // Cancel the first caller (often leading) in even rounds, the last
    // (often waiting) in odd ones, somewhere inside a call.
    const int victim = round % 2 == 0 ? 0 : 2;
    while (callers[victim].calls.load() < 1 + round % 3) std::this_thread::yield();
    usleep(static_cast<useconds_t>(round * 317 % 2500));
    pthread_cancel(threads[victim]);
    pthread_join(threads[victim], nullptr);
    for (int k = 0; k < 3; ++k) {
      if (k == victim) continue;
      const int seen = callers[k].calls.load();
      while (callers[k].calls.load() < seen + 2) std::this_thread::yield();
      callers[k].stop.store(true);
      pthread_join(threads[k], nullptr);
    }
    for (int k = 0; k < 3; ++k) {
      if (callers[k].wrong.load() != 0) {
        std::fprintf(stderr, "FAIL cancel round %d: caller %d got wrong words %d times\n", round, k,
                     callers[k].wrong.load());
        ++failures;
      }
    }
    if (BlurHash(L, 7, kCancelW, kCancelH) != want) {
      std::fprintf(stderr, "FAIL cancel round %d: a call afterwards got wrong words\n", round);
      ++failures;
    }
  }
  lua_close(L);
  return failures;
}

// Host threads that end in the middle of a call without returning from it:
// asynchronous cancellation, and pthread_exit from a signal handler. Three
// threads call kessrond_apply in a loop (asynchronous cancellation on only
// around the call, and the handler ends the thread only inside one); one
// ends, the others' words must stay right, and so must later calls.
thread_local volatile bool t_inCall = false;
void ExitNow(int) {
  if (!t_inCall) return;
  t_inCall = false;  // once: the signal keeps coming until the thread is gone
  pthread_exit(nullptr);
}

struct Ender {
  bool bySignal;
  std::uint64_t want;
  std::atomic<int> calls{0}, wrong{0};
  std::atomic<bool> stop{false};
};

std::uint64_t ApplyHash(std::uint32_t seed) {
  Words image = Picture(kCancelW, kCancelH, seed);
  const double params[] = {30, 40, -25, 0, 0};
  if (kessrond_apply(KESSROND_ROT_BLUR_L, nullptr, 0, image.data(), 0, kCancelW, kCancelH, params,
                     5, nullptr) != KESSROND_OK)
    return 0;
  return Hash(image);
}

void* EndLoop(void* arg) {
  Ender& e = *static_cast<Ender*>(arg);
  const double params[] = {30, 40, -25, 0, 0};
  while (!e.stop.load()) {
    Words image = Picture(kCancelW, kCancelH, 7);
    if (!e.bySignal) pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    t_inCall = e.bySignal;
    const kessrond_status s = kessrond_apply(KESSROND_ROT_BLUR_L, nullptr, 0, image.data(), 0,
                                             kCancelW, kCancelH, params, 5, nullptr);
    t_inCall = false;
    if (!e.bySignal) pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    if (s != KESSROND_OK || Hash(image) != e.want) ++e.wrong;
    ++e.calls;
  }
  return nullptr;
}

int ThreadExit() {
  struct sigaction sa {};
  sa.sa_handler = ExitNow;
  sigaction(SIGUSR1, &sa, nullptr);
  const std::uint64_t want = ApplyHash(7);
  int failures = 0;
  for (int round = 0; round < 10; ++round) {
    const bool bySignal = round % 2 == 1;
    Ender enders[3];
    pthread_t threads[3];
    for (int k = 0; k < 3; ++k) {
      enders[k].bySignal = bySignal;
      enders[k].want = want;
      pthread_create(&threads[k], nullptr, EndLoop, &enders[k]);
    }
    const int victim = round / 2 % 3;
    while (enders[victim].calls.load() < 1 + round % 3) std::this_thread::yield();
    usleep(static_cast<useconds_t>(round * 317 % 2500));
    if (bySignal) {
      // Until it lands inside a call.
      for (int sent = 0; sent < 5000 && pthread_kill(threads[victim], SIGUSR1) == 0 &&
                         enders[victim].calls.load() >= 0;
           ++sent) {
        usleep(1000);
        if (pthread_tryjoin_np(threads[victim], nullptr) == 0) break;
      }
    } else {
      pthread_cancel(threads[victim]);
      pthread_join(threads[victim], nullptr);
    }
    for (int k = 0; k < 3; ++k) {
      if (k == victim) continue;
      const int seen = enders[k].calls.load();
      while (enders[k].calls.load() < seen + 2) std::this_thread::yield();
      enders[k].stop.store(true);
      pthread_join(threads[k], nullptr);
    }
    for (int k = 0; k < 3; ++k) {
      if (enders[k].wrong.load() != 0) {
        std::fprintf(stderr, "FAIL %s round %d: caller %d got wrong words %d times\n",
                     bySignal ? "pthread_exit in a handler" : "asynchronous cancel", round, k,
                     enders[k].wrong.load());
        ++failures;
      }
    }
    if (ApplyHash(7) != want) {
      std::fprintf(stderr, "FAIL round %d: a call afterwards got wrong words\n", round);
      ++failures;
    }
  }
  return failures;
}

// One of the random calls: a filter, a size and its parameters.
struct Job {
  const char* name;
  bool inPlace;
  int w, h;
  std::vector<double> params;
};

std::uint64_t RunJob(lua_State* L, const Job& j) {
  Words src = Picture(j.w, j.h, static_cast<std::uint32_t>(j.w * 31 + j.h));
  if (j.inPlace) return InPlace(L, j.name, src, j.w, j.h, j.params) ? Hash(src) : 0;
  Words dst(src.size(), 0x55555555u);
  const int base = lua_gettop(L);
  kessrond_test::PushFilter(L, j.name);
  lua_pushlightuserdata(L, src.data());
  lua_pushlightuserdata(L, dst.data());
  lua_pushnumber(L, j.w);
  lua_pushnumber(L, j.h);
  for (double p : j.params) lua_pushnumber(L, p);
  if (lua_pcall(L, 4 + static_cast<int>(j.params.size()), LUA_MULTRET, 0) != 0) {
    std::fprintf(stderr, "FAIL %s raised: %s\n", j.name, lua_tostring(L, -1));
    std::exit(3);
  }
  lua_settop(L, base);
  return Hash(dst);
}

int g_seconds = 8;

int ManyHosts() {
  std::vector<Job> jobs;
  const int sizes[][2] = {{64, 48}, {256, 256}, {640, 480}, {1280, 720}, {1920, 1080}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    jobs.push_back({"RotBlur_L", true, w, h, {20, 3, -2, 10, 0}});
    jobs.push_back({"RotBlur_S", true, w, h, {-25, 0, 4, 0, 1}});
    jobs.push_back({"RadBlur", true, w, h, {30, 5, -3, 0.25}});
    jobs.push_back({"RotHardBlur", false, w, h, {25, h * 0.4, 0, -2, 6, 0.3, 0.5, 0.2, 11}});
    jobs.push_back({"RadHardBlur", false, w, h, {0.4, 1, -2, 5, 0.2, -0.5, 0.1, 5}});
    jobs.push_back({"DirHardBlur", false, w, h, {16, 5, 0.7, 0.4, 0.6, -0.2, 9}});
    jobs.push_back({"Whirlpool", false, w, h, {90, h * 0.5, 2, -1, 1}});
  }
  std::vector<std::uint64_t> want;
  {
    lua_State* L = State();
    for (const Job& j : jobs) want.push_back(RunJob(L, j));
    lua_close(L);
  }
  constexpr int kHosts = 64;
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0}, wrong{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < kHosts; ++t) {
    hosts.emplace_back([&, t] {
      lua_State* L = State();
      std::uint32_t r = 2463534242u + static_cast<std::uint32_t>(t) * 747796405u;
      while (!stop.load()) {
        r ^= r << 13, r ^= r >> 17, r ^= r << 5;
        // Small calls most often, as hosts make them.
        const std::size_t k =
            r % jobs.size() < jobs.size() / 2 ? r % (jobs.size() * 2 / 5) : r % jobs.size();
        if (RunJob(L, jobs[k]) != want[k]) {
          if (wrong.fetch_add(1) < 5)
            std::fprintf(stderr, "FAIL %s %dx%d: wrong words\n", jobs[k].name, jobs[k].w,
                         jobs[k].h);
        }
        ++calls;
      }
      lua_close(L);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(g_seconds));
  stop.store(true);
  for (auto& h : hosts) h.join();
  std::printf("many-hosts: %d host threads, %d s: %ld calls (%.1f per second), %ld wrong\n", kHosts,
              g_seconds, calls.load(), calls.load() / static_cast<double>(g_seconds), wrong.load());
  return wrong.load() == 0 ? 0 : 1;
}

// The words of a RotBlur_S and a RadBlur, hashed together.
std::uint64_t TwoBlurs(lua_State* L) {
  constexpr int w = 960, h = 540;
  Words a = Picture(w, h, 5), b = Picture(w, h, 6);
  if (!InPlace(L, "RotBlur_S", a, w, h, {40, 30, -20, 10, 0}) ||
      !InPlace(L, "RadBlur", b, w, h, {40, -15, 25, 0.3}))
    return 0;
  return Hash(a) * 31 + Hash(b);
}

// A caller's floating-point mode: a rounding mode, or flush-to-zero and
// denormals-are-zero (x86's MXCSR bits 15 and 6).
struct Mode {
  const char* name;
  int round;
  bool flush;
};
const Mode kModes[] = {{"upward", FE_UPWARD, false},
                       {"downward", FE_DOWNWARD, false},
                       {"toward zero", FE_TOWARDZERO, false},
                       {"flush-to-zero", FE_TONEAREST, true}};

void SetMode(const Mode& m) {
  std::fesetround(m.round);
#if defined(__x86_64__) || defined(__i386__)
  if (m.flush) _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

// The hash of a call made on a new thread in mode `m`; 1 if the call
// changed the thread's mode.
std::uint64_t InMode(const Mode& m) {
  std::uint64_t got = 0;
  std::thread([&] {
    SetMode(m);
#if defined(__x86_64__) || defined(__i386__)
    const unsigned csr = _mm_getcsr() & ~0x3Fu;
#endif
    lua_State* L = State();
    got = TwoBlurs(L);
    lua_close(L);
    if (std::fegetround() != m.round) got = 1;
#if defined(__x86_64__) || defined(__i386__)
    if ((_mm_getcsr() & ~0x3Fu) != csr) got = 1;
#endif
  }).join();
  return got;
}

int Rounding() {
  // The first call of the process, from an upward-rounding thread, starts
  // the workers (they once kept that thread's mode).
  const std::uint64_t first = InMode(kModes[0]);
  lua_State* L = State();
  const std::uint64_t all = TwoBlurs(L);
  kessrond_set_threads(1);
  const std::uint64_t want = TwoBlurs(L);  // the default mode on one thread
  kessrond_set_threads(0);
  lua_close(L);
  int failures = 0;
  const auto check = [&](std::uint64_t got, const char* what, const char* threads) {
    if (got == want) return;
    std::fprintf(
        stderr, "FAIL a caller %s, %s: %s\n", what, threads,
        got == 1 ? "its mode changed by the call" : "words differ from the default mode's");
    ++failures;
  };
  check(first, "rounding upward starting the workers", "all threads");
  check(all, "in the default mode after that", "all threads");
  for (const Mode& m : kModes) {
    check(InMode(m), m.name, "all threads");
    kessrond_set_threads(1);
    check(InMode(m), m.name, "one thread");
    kessrond_set_threads(0);
  }
  return failures;
}

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// libkessrond.so opened, called once and closed, again and again: the
// workers of an unloaded copy must not outlive its code.
int Dlopen() {
#if !defined(KESSROND_SHARED_LIBRARY)
  std::printf("dlopen: skipped (no shared library in this build)\n");
  return 0;
#else
  using Apply = kessrond_status (*)(kessrond_filter, const kessrond_pixel*, ptrdiff_t,
                                    kessrond_pixel*, ptrdiff_t, int32_t, int32_t, const double*,
                                    size_t, const kessrond_pixel**);
  const double params[] = {30, 40, -25, 0, 0};
  int afterFirst = 0;
  constexpr int kCycles = 40;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    void* lib = dlopen(KESSROND_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      std::fprintf(stderr, "FAIL dlopen: %s\n", dlerror());
      return 1;
    }
    const auto apply = reinterpret_cast<Apply>(dlsym(lib, "kessrond_apply"));
    Words image = Picture(kW, kH, 7);
    if (apply == nullptr || apply(KESSROND_ROT_BLUR_L, nullptr, 0, image.data(), 0, kW, kH, params,
                                  5, nullptr) != KESSROND_OK) {
      std::fprintf(stderr, "FAIL cycle %d: no call\n", cycle);
      return 1;
    }
    dlclose(lib);
    if (cycle == 0) afterFirst = ThreadCount();
  }
  usleep(200000);  // a worker of an unmapped copy would have crashed by now
  const int last = ThreadCount();
  std::printf("dlopen: %d threads after the first cycle, %d after %d\n", afterFirst, last, kCycles);
  if (last <= afterFirst) return 0;
  std::fprintf(stderr, "FAIL %d threads left by %d dlopen/dlclose cycles\n", last - afterFirst,
               kCycles - 1);
  return 1;
#endif
}

// Each thread's run time so far (ns), by thread id.
std::map<std::string, long long> RunTimes() {
  std::map<std::string, long long> t;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (std::FILE* f = std::fopen(
              ("/proc/self/task/" + std::string(e->d_name) + "/schedstat").c_str(), "r")) {
        long long ns = 0;
        if (std::fscanf(f, "%lld", &ns) == 1) t[e->d_name] = ns;
        std::fclose(f);
      }
    }
    closedir(d);
  }
  return t;
}

// The threads that worked on one large call made here: the caller and
// every thread that ran for a tenth of the caller's time or more meanwhile.
int TeamOfACall() {
  lua_State* L = State();
  Words image = Picture(kW, kH, 9);
  InPlace(L, "RotBlur_S", image, kW, kH, {90, 0, 0, 0, 0});  // the workers started
  const std::string me = std::to_string(gettid());
  const auto before = RunTimes();
  InPlace(L, "RotBlur_S", image, kW, kH, {360, 10, 20, 0, 0});
  const auto after = RunTimes();
  lua_close(L);
  const long long mine = after.at(me) - before.at(me);
  int team = 1;
  for (const auto& [tid, ns] : after) {
    const auto b = before.find(tid);
    if (tid != me && ns - (b == before.end() ? 0 : b->second) >= mine / 10) ++team;
  }
  return team;
}

cpu_set_t FirstCpus(int n) {
  cpu_set_t all, some;
  sched_getaffinity(0, sizeof all, &all);
  CPU_ZERO(&some);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &some), ++taken;
  }
  return some;
}

// One row of the team table: how the threads are capped, and the team
// sizes allowed for a large call (at most `most`, at least `least`).
struct TeamRow {
  const char* what;
  const char* ompNumThreads;  // null: unset
  int setThreads;             // kessrond_set_threads, 0: none
  int callerCpus;             // the calling thread's mask: this many CPUs, 0: all
  bool pinMain;               // the main thread pinned to one CPU, the call from another
};
const TeamRow kTeamRows[] = {
    {"no cap", nullptr, 0, 0, false},
    {"kessrond_set_threads(1)", nullptr, 1, 0, false},
    {"kessrond_set_threads(3)", nullptr, 3, 0, false},
    {"OMP_NUM_THREADS=1", "1", 0, 0, false},
    {"OMP_NUM_THREADS=2", "2", 0, 0, false},
    {"a caller allowed 2 CPUs", nullptr, 0, 2, false},
    {"a caller pinned to 1 CPU", nullptr, 0, 1, false},
    {"the main thread pinned to 1 CPU, the caller allowed all", nullptr, 0, 0, true},
};

int TeamRowRun(int k) {
  const TeamRow& row = kTeamRows[k];
  const cpu_set_t all = FirstCpus(CPU_SETSIZE);
  int cap = CPU_COUNT(&all);
  if (row.ompNumThreads) cap = std::min(cap, std::atoi(row.ompNumThreads));
  if (row.setThreads) cap = row.setThreads;
  if (row.callerCpus) cap = std::min(cap, row.callerCpus);
  kessrond_set_threads(row.setThreads);
  int team = 0;
  std::thread caller([&] {
    if (row.callerCpus) {
      const cpu_set_t some = FirstCpus(row.callerCpus);
      pthread_setaffinity_np(pthread_self(), sizeof some, &some);
    }
    team = TeamOfACall();
  });
  if (row.pinMain) {
    const cpu_set_t one = FirstCpus(1);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  caller.join();
  const int least = std::min(cap, 2);
  std::printf("team: %s: %d threads (allowed %d to %d)\n", row.what, team, least, cap);
  return team >= least && team <= cap ? 0 : 1;
}

std::string g_self;

// Every filter called from a thread with a 16 KB stack (glibc's
// PTHREAD_STACK_MIN), on one thread and on all: the words of the same call
// on the main thread, and no crash.
int SmallStack() {
#if defined(__SANITIZE_ADDRESS__)
  std::printf("small-stack: skipped (AddressSanitizer's frames are larger)\n");
  return 0;
#else
  static const std::vector<double> params[] = {{30, 3, -2, 10, 0},
                                               {30, 0, 4, 0, 1},
                                               {25, 200, 0, -2, 6, 0.3, 0.5, 0.2, 11},
                                               {90, 270, 2, -1, 1},
                                               {30, 5, -3, 0.25},
                                               {0.4, 1, -2, 5, 0.2, -0.5, 0.1, 5},
                                               {16, 5, 0.7, 0.4, 0.6, -0.2, 9}};
  int failures = 0;
  for (int threads : {0, 1}) {
    kessrond_set_threads(threads);
    for (int f = 0; f < KESSROND_FILTER_COUNT; ++f) {
      const auto call = [&] {
        Words src = Picture(kCancelW, kCancelH, 3), dst(src.size(), 0);
        kessrond_apply(static_cast<kessrond_filter>(f), src.data(), 0, dst.data(), 0, kCancelW,
                       kCancelH, params[f].data(), params[f].size(), nullptr);
        return Hash(dst);
      };
      std::uint64_t got = 0;  // the process's first call comes from the small stack
      pthread_attr_t attr;
      pthread_attr_init(&attr);
      pthread_attr_setstacksize(&attr, std::max<std::size_t>(PTHREAD_STACK_MIN, 16384));
      pthread_t t;
      auto* job = new std::function<void()>([&] { got = call(); });
      pthread_create(
          &t, &attr,
          [](void* j) -> void* {
            (*static_cast<std::function<void()>*>(j))();
            return nullptr;
          },
          job);
      pthread_join(t, nullptr);
      delete job;
      pthread_attr_destroy(&attr);
      if (got != call()) {
        std::fprintf(stderr, "FAIL filter %d on a 16 KB stack, threads %d: wrong words\n", f,
                     threads);
        ++failures;
      }
    }
  }
  kessrond_set_threads(0);
  return failures;
#endif
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A burst of calls from two host threads, then two idle seconds: the
// workers must sleep for real (a worker that looks again every few hundred
// microseconds burns most of a core here).
int Idle() {
  const auto burst = [] {
    lua_State* L = State();
    for (int i = 0; i < 10; ++i) TwoBlurs(L);
    lua_close(L);
  };
  std::thread a(burst), b(burst);
  a.join();
  b.join();
  const double before = CpuSeconds();
  sleep(2);
  const double used = CpuSeconds() - before;
  std::printf("idle: %.3f CPU seconds in 2 idle seconds after the calls\n", used);
  if (used < 0.05) return 0;
  std::fprintf(stderr, "FAIL idle workers used %.3f CPU seconds in 2 idle seconds\n", used);
  return 1;
}

// Every row in a process of its own (OMP_NUM_THREADS is read once).
int Team() {
  int failures = 0;
  for (std::size_t k = 0; k < sizeof kTeamRows / sizeof kTeamRows[0]; ++k) {
    const pid_t child = fork();
    if (child == 0) {
      if (kTeamRows[k].ompNumThreads)
        setenv("OMP_NUM_THREADS", kTeamRows[k].ompNumThreads, 1);
      else
        unsetenv("OMP_NUM_THREADS");
      execl(g_self.c_str(), g_self.c_str(), "team-row", std::to_string(k).c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    const int status = Reap(child, 60);
    if (status != 0) {
      std::fprintf(stderr, "FAIL team: %s: %s\n", kTeamRows[k].what,
                   status == 1 ? "a team outside the allowed sizes"
                               : ("status " + std::to_string(status)).c_str());
      ++failures;
    }
  }
  return failures;
}

struct Case {
  const char* name;
  int (*run)();
};
const Case kCases[] = {{"fork-after-call", ForkAfterCall},
                       {"fork-during-call", ForkDuringCall},
                       {"address-space", AddressSpace},
                       {"no-threads", NoThreads},
                       {"cancel", Cancel},
                       {"many-hosts", ManyHosts},
                       {"rounding", Rounding},
                       {"dlopen", Dlopen},
                       {"team", Team},
                       {"idle", Idle},
                       {"small-stack", SmallStack}};
// Cases not in the run of all: ending a thread at an arbitrary instruction
// has no defined outcome, and when the signal or the cancellation lands
// inside the C library (free() trimming its heap, a lock's wait) rather
// than in the library's own frames, the unwind ends the process (or leaves
// the C library's lock held) whatever the library does, now and then on a
// loaded machine. `robust_runtime_host thread-exit` runs it by hand.
const Case kByName[] = {{"thread-exit", ThreadExit}};

}  // namespace

int main(int argc, char** argv) {
  g_self = argv[0];
  if (argc > 2 && std::strcmp(argv[1], "team-row") == 0) return TeamRowRun(std::atoi(argv[2]));
  if (argc > 2) g_seconds = std::max(1, std::atoi(argv[2]));
  if (argc > 1) {
    for (const Case& c : kCases) {
      if (std::strcmp(argv[1], c.name) == 0) return c.run() == 0 ? 0 : 1;
    }
    for (const Case& c : kByName) {
      if (std::strcmp(argv[1], c.name) == 0) return c.run() == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "unknown case %s\n", argv[1]);
    return 2;
  }
  int failures = 0;
  for (const Case& c : kCases) {
    const pid_t child = fork();
    if (child == 0) {
      execl(argv[0], argv[0], c.name, static_cast<char*>(nullptr));
      _exit(127);
    }
    const int status = Reap(child, 120);
    std::printf("%-18s %s\n", c.name,
                status == 0    ? "ok"
                : status == -1 ? "FAILED: hung (killed after 120 s)"
                               : ("FAILED: status " + std::to_string(status)).c_str());
    std::fflush(stdout);
    if (status != 0) ++failures;
  }
  return failures ? 1 : 0;
}
