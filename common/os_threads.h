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
// Wakes every thread blocked on `word`.
void WakeWord(std::atomic<std::uint32_t>& word);

// Starts a detached thread running main() with every signal blocked and a
// modest stack; false (nothing started) if the system refuses.
bool StartThread(void (*main)());

// How many CPUs the process may run on: the affinity mask of its first
// thread (what taskset sets; a host thread pinned to one CPU does not
// shrink every call's team), and a cgroup CPU quota (v1 or v2) rounded up.
// At least 1. Workers run on the same mask.
int CpusAllowed();

// Registers `child` to run in the child of every later fork() (POSIX; a
// no-op elsewhere). Once per process.
void AtForkChild(void (*child)());

// Disables cancellation of the calling thread for its lifetime.
class NoCancel {
 public:
  NoCancel();
  ~NoCancel();
  NoCancel(const NoCancel&) = delete;
  NoCancel& operator=(const NoCancel&) = delete;

 private:
  int old_ = 0;
};

}  // namespace kessrond
