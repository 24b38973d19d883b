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

// Starts a detached thread running main() with every signal blocked and a
// modest stack; false (nothing started) if the system refuses.
bool StartThread(void (*main)());

// How many CPUs the calling thread may run on: its affinity mask (what
// taskset or pthread_setaffinity_np set; Windows: the process's), and the
// process's cgroup CPU quota (v1 or v2, read again at most once a second)
// rounded up. At least 1. Workers run on the CPUs of the host thread that
// started them and of the process's first thread together.
int CpusAllowed();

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
