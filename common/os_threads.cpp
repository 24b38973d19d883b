#include "common/os_threads.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

namespace kessrond {

#if defined(_WIN32)
namespace {
// WaitOnAddress (Windows 8 and later, and wine) is looked up at run time,
// so that the DLL imports only from kernel32.dll and loads on Windows 7 as
// well, where a condition variable polled every millisecond stands in.
using WaitOnAddressFn = BOOL(WINAPI*)(volatile VOID*, PVOID, SIZE_T, DWORD);
using WakeByAddressAllFn = VOID(WINAPI*)(PVOID);
struct AddressWait {
  WaitOnAddressFn wait = nullptr;
  WakeByAddressAllFn wake = nullptr;
  AddressWait() {
    for (const wchar_t* dll : {L"kernelbase.dll", L"api-ms-win-core-synch-l1-2-0.dll"}) {
      HMODULE m = GetModuleHandleW(dll);
      if (m == nullptr) m = LoadLibraryW(dll);
      if (m == nullptr) continue;
      wait = reinterpret_cast<WaitOnAddressFn>(
          reinterpret_cast<void*>(GetProcAddress(m, "WaitOnAddress")));
      wake = reinterpret_cast<WakeByAddressAllFn>(
          reinterpret_cast<void*>(GetProcAddress(m, "WakeByAddressAll")));
      if (wait != nullptr && wake != nullptr) return;
    }
    wait = nullptr;
    wake = nullptr;
  }
};
const AddressWait& Address() {
  static const AddressWait a;
  return a;
}
SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_changed = CONDITION_VARIABLE_INIT;
}  // namespace

void WaitOnWordFor(std::atomic<std::uint32_t>& word, std::uint32_t seen, int ms) {
  if (Address().wait != nullptr) {
    Address().wait(&word, &seen, sizeof seen, ms < 0 ? INFINITE : static_cast<DWORD>(ms));
    return;
  }
  AcquireSRWLockExclusive(&g_lock);
  if (word.load() == seen) SleepConditionVariableSRW(&g_changed, &g_lock, 1, 0);
  ReleaseSRWLockExclusive(&g_lock);
}
void WaitOnWord(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  WaitOnWordFor(word, seen, -1);
}
void WakeWord(std::atomic<std::uint32_t>& word) {
  if (Address().wake != nullptr) {
    Address().wake(&word);
    return;
  }
  AcquireSRWLockExclusive(&g_lock);
  ReleaseSRWLockExclusive(&g_lock);
  WakeAllConditionVariable(&g_changed);
}
#elif defined(__linux__) && !defined(KESSROND_PORTABLE_WAIT)
void WaitOnWordFor(std::atomic<std::uint32_t>& word, std::uint32_t seen, int ms) {
  const timespec limit{ms / 1000, ms % 1000 * 1000000L};
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen,
          ms < 0 ? nullptr : &limit, nullptr, 0);
}
void WaitOnWord(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  WaitOnWordFor(word, seen, -1);
}
void WakeWord(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}
#else
// Elsewhere (and on Linux with KESSROND_PORTABLE_WAIT, to test it): a
// mutex and a condition variable per bucket of words. A waiter tests the
// word under its bucket's lock, and a waker takes that lock after the word
// changed, so no wake is lost between the test and the wait.
namespace {
struct Bucket {
  std::mutex mutex;
  std::condition_variable changed;
};
Bucket& BucketOf(const void* word) {
  static Bucket* const buckets = new Bucket[16];  // never destroyed: workers wait in them at exit
  return buckets[reinterpret_cast<std::uintptr_t>(word) / 64 % 16];
}
}  // namespace

void WaitOnWordFor(std::atomic<std::uint32_t>& word, std::uint32_t seen, int ms) {
  Bucket& b = BucketOf(&word);
  std::unique_lock<std::mutex> lock(b.mutex);
  if (word.load() != seen) return;
  if (ms < 0) {
    b.changed.wait(lock);
  } else {
    b.changed.wait_for(lock, std::chrono::milliseconds(ms));
  }
}
void WaitOnWord(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  WaitOnWordFor(word, seen, -1);
}
void WakeWord(std::atomic<std::uint32_t>& word) {
  Bucket& b = BucketOf(&word);
  { std::lock_guard<std::mutex> lock(b.mutex); }
  b.changed.notify_all();
}
#endif

void Signal::WaitWhile(std::uint32_t seen, bool (*idle)()) {
  const auto start = std::chrono::steady_clock::now();
  for (unsigned spins = 1; word.load(std::memory_order_acquire) == seen; ++spins) {
    if (spins % 64 == 0 &&
        std::chrono::steady_clock::now() - start > std::chrono::microseconds(50)) {
      // Counted before the last test, and Wake reads the count after the
      // word changed: one of the two sees the other.
      sleepers.fetch_add(1);
      for (bool calling = idle != nullptr; word.load() == seen;) {
        if (!calling) {
          WaitOnWord(word, seen);
        } else if (WaitOnWordFor(word, seen, 250), word.load() == seen) {
          calling = idle();
        }
      }
      sleepers.fetch_sub(1);
      return;
    }
    CpuPause();
  }
}

namespace {

// The kernels keep their data in the images and a few locals: a worker's
// stack of 1 MiB leaves 14 workers well inside a 32-bit address space.
// The sanitizers' builds need more and keep the default.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kStackBytes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kStackBytes = 0;
#else
constexpr std::size_t kStackBytes = std::size_t{1} << 20;
#endif
#else
constexpr std::size_t kStackBytes = std::size_t{1} << 20;
#endif

}  // namespace

// The thread's function travels as its argument: a function pointer fits
// in a data pointer on every system this builds for.
#if defined(_WIN32)
namespace {
DWORD WINAPI ThreadEntry(LPVOID p) {
  reinterpret_cast<void (*)()>(p)();
  return 0;
}
}  // namespace

bool StartThread(void (*main)()) {
  HANDLE h = CreateThread(nullptr, kStackBytes, ThreadEntry, reinterpret_cast<LPVOID>(main),
                          kStackBytes ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (h == nullptr) return false;
  CloseHandle(h);
  return true;
}
#else
bool StartThread(void (*main)()) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (kStackBytes) pthread_attr_setstacksize(&attr, kStackBytes);
  // Signals are the host's to handle on its own threads: the new thread
  // starts with all of them blocked.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  const int failed = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
#if defined(__linux__)
        // The CPUs of the host thread that started this one and those of
        // the process's first thread together: a host that pins one of
        // them to a CPU does not put every worker there.
        cpu_set_t mine, first;
        if (sched_getaffinity(0, sizeof mine, &mine) == 0 &&
            sched_getaffinity(getpid(), sizeof first, &first) == 0) {
          CPU_OR(&mine, &mine, &first);
          sched_setaffinity(0, sizeof mine, &mine);
        }
#endif
        reinterpret_cast<void (*)()>(p)();
        return nullptr;
      },
      reinterpret_cast<void*>(main));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
  return failed == 0;
}
#endif

#if defined(__linux__)
namespace {

std::string ReadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return {};
  char buffer[4096];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  return std::string(buffer, n);
}

// CPUs of a quota and period as read, 0 for none.
int QuotaCpus(double quota, double period) {
  if (!(quota > 0) || !(period > 0)) return 0;
  const double cpus = quota / period;
  return cpus >= 4096 ? 0 : std::max(1, static_cast<int>(cpus + 0.999));
}

// The smallest quota along `path` and its parents below `mount`, 0 for none.
int CgroupQuota(const std::string& mount, std::string path, bool v2) {
  int best = 0;
  for (;;) {
    const std::string dir = mount + path;
    int cpus = 0;
    if (v2) {
      const std::string s = ReadFile(dir + "/cpu.max");
      double quota = 0, period = 0;
      if (std::sscanf(s.c_str(), "%lf %lf", &quota, &period) == 2) cpus = QuotaCpus(quota, period);
    } else {
      cpus = QuotaCpus(std::atof(ReadFile(dir + "/cpu.cfs_quota_us").c_str()),
                       std::atof(ReadFile(dir + "/cpu.cfs_period_us").c_str()));
    }
    if (cpus > 0 && (best == 0 || cpus < best)) best = cpus;
    if (path.empty() || path == "/") return best;
    const std::size_t slash = path.rfind('/');
    path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
  }
}

// The cgroup CPU quota of this process in CPUs, 0 for none.
int CgroupCpus() {
  std::istringstream lines(ReadFile("/proc/self/cgroup"));
  int best = 0;
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    int cpus = 0;
    if (controllers.empty()) {
      cpus = CgroupQuota("/sys/fs/cgroup", path, true);
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
        cpus = CgroupQuota(mount, path, false);
        if (cpus > 0) break;
      }
    }
    if (cpus > 0 && (best == 0 || cpus < best)) best = cpus;
  }
  return best;
}

}  // namespace
#endif

#if defined(__linux__)
// The cgroup quota in CPUs (0: none), read again at most once a second;
// out of line, so that CpusAllowed has no cleanups for a signal handler's
// unwind to meet.
__attribute__((noinline)) int CachedQuota() {
  using Clock = std::chrono::steady_clock;
  static std::atomic<int> quota{-1};  // -1: not read yet
  static std::atomic<std::int64_t> due{0};
  const std::int64_t now = Clock::now().time_since_epoch().count();
  std::int64_t when = due.load(std::memory_order_relaxed);
  if ((now >= when &&
       due.compare_exchange_strong(when, now + Clock::period::den / Clock::period::num)) ||
      quota.load() < 0) {
    try {  // short strings; a failed allocation only skips the quota
      quota.store(CgroupCpus());
    } catch (const std::bad_alloc&) {
      quota.store(0);
    }
  }
  return quota.load();
}
#endif

int CpusAllowed() {
#if defined(__linux__)
  cpu_set_t set;
  const int mask = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  int cpus = mask > 0 ? mask : static_cast<int>(std::thread::hardware_concurrency());
  const int quota = CachedQuota();
  if (quota > 0) cpus = std::min(cpus, quota);
#elif defined(_WIN32)
  int cpus = static_cast<int>(std::thread::hardware_concurrency());
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    for (; process != 0; process &= process - 1) ++n;
    cpus = n;
  }
#else
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
#endif
  return std::max(1, cpus);
}

#if defined(__x86_64__) || defined(__i386__)
// MXCSR: every exception masked, rounding to nearest, FTZ and DAZ off.
DefaultFloatingPoint::DefaultFloatingPoint() {
  saved_[0] = _mm_getcsr();
  _mm_setcsr(0x1F80u);
#if defined(__i386__)
  // The x87 unit (the C library's functions may use it): rounding to
  // nearest, exceptions masked, and 24-bit precision raised to 53.
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  saved_[1] = cw;
  cw = static_cast<unsigned short>((cw & ~0x0C00u) | 0x003Fu);
  if ((cw & 0x0300u) == 0) cw |= 0x0200u;
  __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
}
DefaultFloatingPoint::~DefaultFloatingPoint() {
#if defined(__i386__)
  const unsigned short cw = static_cast<unsigned short>(saved_[1]);
  __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
  _mm_setcsr(saved_[0]);
}
#else
static_assert(sizeof(std::fenv_t) <= sizeof(unsigned[8]), "a saved environment fits");
DefaultFloatingPoint::DefaultFloatingPoint() {
  std::fegetenv(reinterpret_cast<std::fenv_t*>(saved_));
  std::fesetenv(FE_DFL_ENV);
}
DefaultFloatingPoint::~DefaultFloatingPoint() {
  std::fesetenv(reinterpret_cast<const std::fenv_t*>(saved_));
}
#endif

int EnvironmentThreads() {
  static const int cap = [] {
    const char* s = std::getenv("OMP_NUM_THREADS");
    const long n = s ? std::strtol(s, nullptr, 10) : 0;
    return n > 0 ? static_cast<int>(std::min<long>(n, 64)) : 0;
  }();
  return cap;
}

#if defined(_WIN32)
void AtForkChild(void (*)()) {}
int DisableCancel() { return 0; }
void RestoreCancel(int) {}
#else
void AtForkChild(void (*child)()) { pthread_atfork(nullptr, nullptr, child); }
int DisableCancel() {
  int old = PTHREAD_CANCEL_ENABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  return old;
}
void RestoreCancel(int state) { pthread_setcancelstate(state, nullptr); }
#endif

}  // namespace kessrond
