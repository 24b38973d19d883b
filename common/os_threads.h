// What the parallel loops need from the operating system, on Linux, other
// POSIX systems and Windows: blocking on a word, starting a thread that
// cannot end the process when it fails, the CPUs the process may use, and
// a hook for the child of fork().
#pragma once

#include <atomic>
#include <cstdint>

namespace kessrond {

// Blocks while `word` holds `seen` (it may return early, spuriously).
void WaitOnWord(std::atomic<std::uint32_t>& word, std::uint32_t seen);
// The same for at most about `ms` milliseconds.
void WaitOnWordFor(std::atomic<std::uint32_t>& word, std::uint32_t seen, int ms);
// Wakes every thread blocked on `word`.
void WakeWord(std::atomic<std::uint32_t>& word);

// The processor's pause for a spin loop.
inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ volatile("isb" ::: "memory");
#elif defined(__arm__)
  __asm__ volatile("yield" ::: "memory");
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// A word that threads wait on to change. WaitWhile spins for a pass's gap
// (50 us: a host's calls in a row, a phase's last chunks) and then blocks,
// so a thread neither burns a core another program needs nor sleeps
// through a gap of microseconds; while blocked it calls `idle` (if given)
// about four times a second for as long as that answers true. It is out of
// line, and kept free of cleanups, so a signal handler's unwind
// (pthread_exit) that finds a thread in it passes through.
struct Signal {
  std::atomic<std::uint32_t> word{0};
  std::atomic<std::uint32_t> sleepers{0};

  void WaitWhile(std::uint32_t seen, bool (*idle)() = nullptr);
  void Wake() {
    if (sleepers.load() != 0) WakeWord(word);
  }
};

// Starts a detached thread running main() with every signal blocked and a
// modest stack; false (nothing started) if the system refuses.
bool StartThread(void (*main)());

// How many CPUs the calling thread may run on: its affinity mask (what
// taskset or pthread_setaffinity_np set; Windows: the process's), and the
// process's cgroup CPU quota (v1 or v2, read again at most once a second)
// rounded up. At least 1. Workers run on the CPUs of the host thread that
// started them and of the process's first thread together.
int CpusAllowed();

// OMP_NUM_THREADS's first number (at most 64), read once; 0 if unset.
int EnvironmentThreads();

// Registers `child` to run in the child of every later fork() (POSIX; a
// no-op elsewhere). Once per process.
void AtForkChild(void (*child)());

// The default floating-point environment for its lifetime: rounding to
// nearest, no flush-to-zero or denormals-are-zero, every exception masked
// (and on 32-bit x86 an x87 precision of at least 53 bits); the thread's
// own environment is restored at the end. The filters' words are those of
// that environment whatever the caller's.
class DefaultFloatingPoint {
 public:
  DefaultFloatingPoint();
  ~DefaultFloatingPoint();
  DefaultFloatingPoint(const DefaultFloatingPoint&) = delete;
  DefaultFloatingPoint& operator=(const DefaultFloatingPoint&) = delete;

 private:
  alignas(16) unsigned saved_[8] = {};  // the control registers, or a saved fenv_t
};

// Turns cancellation of the calling thread off and returns its state, for
// RestoreCancel. Restored by a call, not by a destructor: a cancellation
// asked for meanwhile (asynchronous, or pending) may act at once, and an
// unwind must never start inside a destructor.
int DisableCancel();
void RestoreCancel(int state);

}  // namespace kessrond
