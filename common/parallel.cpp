#include "common/parallel.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kessrond {
namespace {

// A pass of a large image takes a millisecond or more; the gap between one
// thread's last chunk and the next pass is about one chunk, tens of
// microseconds. Spinning that long keeps a thread off the sleep-and-wake
// path between passes; after that it blocks and leaves the core to others.
constexpr std::chrono::microseconds kSpinTime{50};

// Each thread gets about this many chunks of a pass at least: a team is no
// larger than the work can keep busy.
constexpr std::int64_t kChunksPerThread = 4;

std::atomic<std::int32_t>& ChunkPixels() {
  static std::atomic<std::int32_t> pixels{4096};
  return pixels;
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Threads of all calls in flight in this process, and the calls themselves.
struct Budget {
  std::atomic<int> threads{0};
  std::atomic<int> calls{0};
};

Budget& ProcessBudget() {
  static Budget budget;
  return budget;
}

// Takes up to `want` threads from the budget: what is free, but at least a
// fair share of the machine among the calls in flight, and at least one
// (the calling thread). Several host threads calling at once thus share
// the cores instead of each starting a full team.
int Reserve(int want) {
  Budget& b = ProcessBudget();
  const int calls = b.calls.fetch_add(1) + 1;
  const int total = std::max(omp_get_num_procs(), want);
  const int free = total - b.threads.load();
  const int share = (total + calls - 1) / calls;
  const int granted = std::max(1, std::min(want, std::max(free, share)));
  b.threads.fetch_add(granted);
  return granted;
}

void Release(int granted) {
  Budget& b = ProcessBudget();
  b.threads.fetch_sub(granted);
  b.calls.fetch_sub(1);
}

// Waiting for a condition that another thread of the team makes true and
// then announces with WakeAll().
class Waiter {
 public:
  template <class Ready>
  void Wait(const Ready& ready) {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned spins = 1;; ++spins) {
      if (ready()) return;
      if (spins % 64 == 0 && std::chrono::steady_clock::now() - start > kSpinTime) break;
      Pause();
    }
    // The count goes up before the last test under the lock, and WakeAll
    // reads it after making the condition true: one of the two sees the other.
    sleepers_.fetch_add(1);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!ready()) wake_.wait(lock);
    }
    sleepers_.fetch_sub(1);
  }

  void WakeAll() {
    if (sleepers_.load() == 0) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
  }

 private:
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
};

// The shared state of one call's team. `cursor` holds the phase in its high
// half and the next item to hand out in its low half, so that a claim made
// with a stale view of the phase fails instead of taking an item of
// another pass.
struct Team {
  std::atomic<std::uint64_t> cursor{0};
  std::atomic<std::int32_t> done{0};  // items of the current phase written
  Waiter waiter;
};

inline std::uint32_t PhaseOf(std::uint64_t cursor) { return static_cast<std::uint32_t>(cursor >> 32); }

void Work(const PhaseWork& w, std::int32_t grain, Team& team) {
  const std::uint32_t phases = static_cast<std::uint32_t>(w.phases);
  const std::uint32_t count = static_cast<std::uint32_t>(w.count);
  std::uint64_t c = team.cursor.load();
  for (;;) {
    const std::uint32_t phase = PhaseOf(c);
    if (phase >= phases) return;
    const std::uint32_t begin = static_cast<std::uint32_t>(c);
    if (begin < count) {
      const std::uint32_t end = std::min(count, begin + static_cast<std::uint32_t>(grain));
      const std::uint64_t claimed = (static_cast<std::uint64_t>(phase) << 32) | end;
      if (!team.cursor.compare_exchange_weak(c, claimed)) continue;  // c now holds the cursor
      w.run(w.work, static_cast<int>(phase), static_cast<std::int32_t>(begin),
            static_cast<std::int32_t>(end));
      const std::int32_t items = static_cast<std::int32_t>(end - begin);
      if (team.done.fetch_add(items) + items == w.count) {
        // The last chunk of the phase: every item of it is written, and no
        // thread touches `done` again before the next phase is open.
        team.done.store(0);
        team.cursor.store(static_cast<std::uint64_t>(phase + 1) << 32);
        team.waiter.WakeAll();
      }
      c = team.cursor.load();
      continue;
    }
    // Everything of this phase is handed out; others finish their chunks.
    // After the last phase there is nothing to wait for here: the end of
    // the parallel region waits for them.
    if (phase + 1 == phases) return;
    team.waiter.Wait([&] { return PhaseOf(team.cursor.load()) != phase; });
    c = team.cursor.load();
  }
}

}  // namespace

std::int32_t SetChunkPixels(std::int32_t pixels) {
  return ChunkPixels().exchange(pixels < 1 ? 1 : pixels);
}

void RunPhases(const PhaseWork& w) {
  if (w.phases < 1 || w.count < 1) return;
  const std::int64_t itemPixels = w.itemPixels > 0 ? w.itemPixels : 1;
  const std::int64_t grain64 = std::max<std::int64_t>(1, (ChunkPixels().load() + itemPixels - 1) / itemPixels);
  const std::int32_t grain = static_cast<std::int32_t>(std::min<std::int64_t>(grain64, w.count));
  const std::int64_t chunks = (w.count + static_cast<std::int64_t>(grain) - 1) / grain;
  const std::int64_t fit = (chunks + kChunksPerThread - 1) / kChunksPerThread;
  // Inside a parallel region of the host's a nested team would get one
  // thread anyway; the calling thread then does the work itself.
  const int want = omp_in_parallel() ? 1 : static_cast<int>(std::min<std::int64_t>(omp_get_max_threads(), fit));
  if (want <= 1) {
    for (int phase = 0; phase < w.phases; ++phase) w.run(w.work, phase, 0, w.count);
    return;
  }
  const int granted = Reserve(want);
  if (granted <= 1) {
    for (int phase = 0; phase < w.phases; ++phase) w.run(w.work, phase, 0, w.count);
  } else {
    Team team;
#pragma omp parallel num_threads(granted)
    Work(w, grain, team);
  }
  Release(granted);
}

}  // namespace kessrond
