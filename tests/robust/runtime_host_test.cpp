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
//   many-hosts [S]     64 host threads make random calls (every filter,
//                      sizes up to 1920 x 1080) for S seconds (8); prints
//                      the calls per second
//
// Every call must give the words of the same call made alone, or, where
// memory runs out, no value; the process must never end on its own.
//
//   runtime_host_test            runs every case, each in a child
//   runtime_host_test CASE       runs one case in this process
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/robust/lua_host.h"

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
bool InPlace(lua_State* L, const char* name, Words& image, int w, int h, std::vector<double> params) {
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
        const rlim_t limit = static_cast<rlim_t>(AddressSpaceInUse()) + (static_cast<rlim_t>(extraMiB) << 20);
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
      std::fprintf(stderr, "FAIL RotBlur_S %dx%d with %d MiB of address space to spare: the process %s\n", w, h,
                   extraMiB, status == -1 ? "hung" : ("ended with status " + std::to_string(status)).c_str());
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
      std::fprintf(stderr, "FAIL RotBlur_S %dx%d with %d MiB to spare: wrong words\n", w, h, extraMiB);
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
        const std::size_t k = r % jobs.size() < jobs.size() / 2 ? r % (jobs.size() * 2 / 5) : r % jobs.size();
        if (RunJob(L, jobs[k]) != want[k]) {
          if (wrong.fetch_add(1) < 5) std::fprintf(stderr, "FAIL %s %dx%d: wrong words\n", jobs[k].name, jobs[k].w, jobs[k].h);
        }
        ++calls;
      }
      lua_close(L);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(g_seconds));
  stop.store(true);
  for (auto& h : hosts) h.join();
  std::printf("many-hosts: %d host threads, %d s: %ld calls (%.1f per second), %ld wrong\n", kHosts, g_seconds,
              calls.load(), calls.load() / static_cast<double>(g_seconds), wrong.load());
  return wrong.load() == 0 ? 0 : 1;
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
                       {"many-hosts", ManyHosts}};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) g_seconds = std::max(1, std::atoi(argv[2]));
  if (argc > 1) {
    for (const Case& c : kCases) {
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
