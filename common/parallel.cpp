#include "common/parallel.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kessrond {
namespace {

// A pass of a large image takes a millisecond or more; the gap between one
// thread's last chunk and the next pass is about one chunk, tens of
// microseconds. Spinning that long keeps a thread off the sleep-and-wake
// path between passes; after that it blocks and leaves the core to others.
constexpr std::chrono::microseconds kSpinTime{50};
// Between two calls that a team runs one after the other the gap is one
// chunk, and the next call is known to be there.
constexpr std::chrono::microseconds kSwitchSpinTime{1000};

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

// How many threads a team of a large image gets. A thread of the team that
// finds its core taken by another program may start only when the work is
// done, and the end of the parallel region waits for it all the same: a
// team whose threads did not all get to work was too large for the cores
// free, and the next one is smaller. A team whose threads all worked lets
// the next ones grow again, one thread every kGrowAfter calls, so the size
// follows the machine's load as it changes.
constexpr int kGrowAfter = 8;

class TeamLimit {
 public:
  int Get() const { return limit_.load(std::memory_order_relaxed); }

  void Observe(int threads, int idle) {
    if (idle > 0) {
      limit_.store(std::max(2, threads - idle), std::memory_order_relaxed);
      calm_.store(0, std::memory_order_relaxed);
    } else if (threads >= Get() && calm_.fetch_add(1, std::memory_order_relaxed) + 1 >= kGrowAfter) {
      limit_.store(threads + 1, std::memory_order_relaxed);
      calm_.store(0, std::memory_order_relaxed);
    }
  }

 private:
  std::atomic<int> limit_{1 << 20};
  std::atomic<int> calm_{0};
};

TeamLimit& ProcessTeamLimit() {
  static TeamLimit limit;
  return limit;
}

// Waiting for a condition that another thread of the team makes true and
// then announces with WakeAll().
class Waiter {
 public:
  template <class Ready>
  void Wait(const Ready& ready, std::chrono::microseconds spinTime = kSpinTime) {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned spins = 1;; ++spins) {
      if (ready()) return;
      if (spins % 64 == 0 && std::chrono::steady_clock::now() - start > spinTime) break;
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

// A call waiting for the team of another host thread's call.
struct Job {
  enum State { kQueued, kDone, kLead };
  const PhaseWork* work;
  std::int32_t grain;
  State state = kQueued;
  std::condition_variable changed;
};

// The shared state of a team. Each pass's items are split into as many
// contiguous segments as the team has threads; a thread hands itself the
// chunks of its own segment in order (the rows it reads and writes stay in
// its caches from one chunk to the next) and then those left in the others,
// so a thread that loses its core leaves its segment's rest to the others.
// A segment's cursor holds the phase in its high half and the next item in
// its low half, so that a claim made with a stale view of the phase fails
// instead of taking an item of another pass. A team may run several calls
// one after the other, their phases numbered on from one call to the next;
// the call being run is described by the fields below, which change only
// while every cursor's low half holds kSwitching, so a claim that read them
// for another call fails too.
constexpr std::uint32_t kSwitching = 0xffffffffu;  // a cursor's low half: the next call is being set up
constexpr std::uint32_t kClosed = 0xffffffffu;     // the phase once the team has no more work

inline std::uint32_t PhaseOf(std::uint64_t cursor) { return static_cast<std::uint32_t>(cursor >> 32); }
inline std::uint64_t Cursor(std::uint32_t phase, std::uint32_t next) {
  return (static_cast<std::uint64_t>(phase) << 32) | next;
}

struct alignas(64) Segment {
  std::atomic<std::uint64_t> cursor{0};
};

struct Team {
  explicit Team(int threads) : segments(threads), cursors(new Segment[static_cast<std::size_t>(threads)]) {}

  const int segments;
  std::unique_ptr<Segment[]> cursors;
  std::atomic<std::uint32_t> phase{0};   // the phase open, or kClosed
  std::atomic<std::int32_t> done{0};     // items of the open phase written
  std::atomic<std::uint32_t> first{0};   // the call's phase 0 as a phase of the team
  std::atomic<std::uint32_t> end{0};     // one past the call's last phase
  std::atomic<std::int32_t> count{0};    // items of each of its phases
  std::atomic<std::int32_t> grain{1};    // items of a chunk
  std::atomic<const PhaseWork*> work{nullptr};
  std::atomic<int> present{0};           // threads that have not left
  std::atomic<int> idle{0};              // threads that left without a chunk
  bool shared = false;                   // takes calls of other host threads
  // Touched only under the lobby's lock.
  Job* current = nullptr;  // whose call runs, nullptr for the leading thread's own
  int calls = 1;           // calls run so far
  Waiter waiter;

  // The first item of segment k (k = segments: one past the last item).
  std::uint32_t SegmentBegin(int k, std::uint32_t items) const {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(items) * static_cast<std::uint64_t>(k) /
                                      static_cast<std::uint64_t>(segments));
  }

  void Describe(const PhaseWork& w, std::int32_t chunk, std::uint32_t firstPhase) {
    first.store(firstPhase);
    end.store(firstPhase + static_cast<std::uint32_t>(w.phases));
    count.store(w.count);
    grain.store(chunk);
    work.store(&w);
  }

  // Opens phase p: every segment from its start, then the phase itself.
  void Open(std::uint32_t p) {
    const std::uint32_t items = static_cast<std::uint32_t>(count.load());
    for (int k = 0; k < segments; ++k) cursors[k].cursor.store(Cursor(p, SegmentBegin(k, items)));
    phase.store(p);
  }
};

// A team takes the calls that other host threads make while it runs, as
// long as it is as large as they need: their calls then run one after the
// other on threads that are awake, instead of each host thread waking a
// team of its own (on some machines a millisecond and more) beside it.
// It takes at most kCallsPerTeam calls, so that the host thread that leads
// it gets its own call back within a few calls' time; the next call in line
// then leads a team of its own.
constexpr int kCallsPerTeam = 8;

struct Lobby {
  std::mutex mutex;
  std::deque<Job*> queue;
  std::atomic<int> queued{0};  // queue.size(), read without the lock
  Team* team = nullptr;        // the shared team running, if any
  bool leaderComing = false;   // a queued call was told to lead the next one
};

Lobby& ProcessLobby() {
  static Lobby lobby;
  return lobby;
}

// The next call in line; the lobby's lock is held and the queue not empty.
Job* PopQueued(Lobby& lobby) {
  Job* job = lobby.queue.front();
  lobby.queue.pop_front();
  lobby.queued.fetch_sub(1);
  return job;
}

// Called by the thread that wrote the last item of phase `phase`: opens the
// next phase, the first of the next call in line, or closes the team.
void FinishPhase(Team& t, std::uint32_t phase) {
  t.done.store(0);
  if (phase + 1 < t.end.load()) {
    t.Open(phase + 1);
    t.waiter.WakeAll();
    return;
  }
  Job* next = nullptr;
  if (t.shared) {
    for (int k = 0; k < t.segments; ++k) t.cursors[k].cursor.store(Cursor(phase, kSwitching));
    Lobby& lobby = ProcessLobby();
    std::lock_guard<std::mutex> lock(lobby.mutex);
    if (t.current != nullptr) {
      t.current->state = Job::kDone;
      t.current->changed.notify_one();
    }
    if (t.calls < kCallsPerTeam && !lobby.queue.empty()) {
      next = PopQueued(lobby);
      ++t.calls;
    } else {
      lobby.team = nullptr;
      if (!lobby.queue.empty()) {
        Job* leader = PopQueued(lobby);
        leader->state = Job::kLead;
        lobby.leaderComing = true;
        leader->changed.notify_one();
      }
    }
    t.current = next;
  }
  if (next != nullptr) {
    t.Describe(*next->work, next->grain, phase + 1);
    t.Open(phase + 1);
  } else {
    t.phase.store(kClosed);
  }
  t.waiter.WakeAll();
}

// Whether a thread that has nothing left to do in the last phase of a call
// may leave the team: when no other call waits for it. A call that joins
// while it leaves sees it gone or is seen by it (the counts are read after
// they are written on both sides).
bool MayLeave(Team& t) {
  if (!t.shared) return true;
  Lobby& lobby = ProcessLobby();
  if (lobby.queued.load() != 0) return false;
  t.present.fetch_sub(1);
  if (lobby.queued.load() == 0) return true;
  t.present.fetch_add(1);
  return false;
}

// Hands this thread (number `home` of the team) a chunk of the open phase
// and does it; false when every item of the phase is handed out.
bool DoChunk(Team& t, int home, std::uint32_t phase) {
  const std::uint32_t count = static_cast<std::uint32_t>(t.count.load());
  const std::uint32_t grain = static_cast<std::uint32_t>(t.grain.load());
  for (int step = 0; step < t.segments; ++step) {
    const int k = (home + step) % t.segments;
    Segment& segment = t.cursors[k];
    std::uint64_t c = segment.cursor.load();
    const std::uint32_t limit = t.SegmentBegin(k + 1, count);
    for (;;) {
      const std::uint32_t begin = static_cast<std::uint32_t>(c);
      if (PhaseOf(c) != phase || begin == kSwitching || begin >= limit) break;
      // Chunks of another thread's segment are smaller: they are what is
      // left at the end of a phase, which the threads then finish together.
      const std::uint32_t size = step == 0 ? grain : std::max(1u, grain / 4);
      const std::uint32_t end = limit - begin > size ? begin + size : limit;
      if (!segment.cursor.compare_exchange_weak(c, Cursor(phase, end))) continue;  // c reloaded
      // Claimed: the call cannot end before this chunk is written, so its
      // description stays as read.
      const PhaseWork& w = *t.work.load();
      w.run(w.work, static_cast<int>(phase - t.first.load()), static_cast<std::int32_t>(begin),
            static_cast<std::int32_t>(end));
      const std::int32_t items = static_cast<std::int32_t>(end - begin);
      if (t.done.fetch_add(items) + items == static_cast<std::int32_t>(count)) FinishPhase(t, phase);
      return true;
    }
  }
  return false;
}

// Works on the team's calls until the team closes or this thread may leave
// it; the number of chunks it did.
int WorkOn(Team& t, int home) {
  int chunks = 0;
  for (;;) {
    const std::uint32_t phase = t.phase.load();
    if (phase == kClosed) return chunks;
    if (DoChunk(t, home, phase)) {
      ++chunks;
      continue;
    }
    // Everything of this phase is handed out; others finish their chunks.
    if (phase + 1 == t.end.load()) {
      // After the last phase of a call nobody else may need this thread:
      // the end of the parallel region waits for the others.
      if (MayLeave(t)) return chunks;
      // Another call waits: it starts as soon as this one's last chunk is
      // written, a chunk's time away.
      t.waiter.Wait([&] { return t.phase.load() != phase; }, kSwitchSpinTime);
      continue;
    }
    t.waiter.Wait([&] { return t.phase.load() != phase; });
  }
}

void Work(Team& t, int home) {
  if (WorkOn(t, home) == 0) t.idle.fetch_add(1);
}

// Runs `t` (described with its first call) on its `segments` threads.
void RunTeam(Team& t) {
  const int threads = t.segments;
  if (threads > 1) {
#pragma omp parallel num_threads(threads)
    Work(t, omp_get_thread_num());
  } else {
    Work(t, 0);
  }
}

}  // namespace

std::atomic<int>& MaxThreads() {
  static std::atomic<int> cap{0};
  return cap;
}

int SetMaxThreads(int n) { return MaxThreads().exchange(n > 0 ? n : 0); }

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
  const int cap = MaxThreads().load();
  const int most = cap > 0 ? std::min(cap, omp_get_max_threads()) : omp_get_max_threads();
  // A large image: the team would take every thread it may, and how that
  // went sizes the next one.
  const bool large = fit >= most;
  const int want = omp_in_parallel()
                       ? 1
                       : static_cast<int>(std::min<std::int64_t>({most, fit, ProcessTeamLimit().Get()}));
  if (want <= 1) {
    for (int phase = 0; phase < w.phases; ++phase) w.run(w.work, phase, 0, w.count);
    return;
  }

  Lobby& lobby = ProcessLobby();
  std::optional<Team> team;  // made only by a call that runs its own
  {
    std::unique_lock<std::mutex> lock(lobby.mutex);
    Job job{&w, grain, Job::kQueued, {}};
    // Counted as queued before the team's size is read: see MayLeave.
    bool join = lobby.leaderComing;
    if (join) {
      lobby.queued.fetch_add(1);
    } else if (lobby.team != nullptr) {
      lobby.queued.fetch_add(1);
      join = lobby.team->present.load() >= want;
      if (!join) lobby.queued.fetch_sub(1);
    }
    if (join) {
      lobby.queue.push_back(&job);
      job.changed.wait(lock, [&] { return job.state != Job::kQueued; });
      if (job.state == Job::kDone) return;
      lobby.leaderComing = false;  // this call leads now
    }
    // One segment per thread, the team's size known before a call joins it.
    team.emplace(Reserve(want));
    team->Describe(w, grain, 0);
    team->Open(0);
    team->present.store(team->segments);
    if (lobby.team == nullptr && !lobby.leaderComing) {
      team->shared = true;
      lobby.team = &*team;
    }
  }
  RunTeam(*team);
  const int granted = team->segments;
  if (large && granted == want && granted > 1) ProcessTeamLimit().Observe(granted, team->idle.load());
  Release(granted);
}

}  // namespace kessrond
