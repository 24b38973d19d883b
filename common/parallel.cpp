#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <memory>
#include <new>
#include <utility>

#include "common/os_threads.h"
#include "common/scratch.h"

namespace kessrond {
namespace {

using Clock = std::chrono::steady_clock;

// The shortest spin for the next phase of a call (the first phase has no
// length to go by yet).
constexpr std::chrono::microseconds kSpinTime{50};
// Each thread gets about this many chunks of a pass at least.
constexpr std::int64_t kChunksPerThread = 4;
// The most threads of a call, the caller included.
constexpr int kMaxTeam = 64;

std::atomic<std::int32_t> g_chunkPixels{4096};
std::atomic<int> g_maxThreads{0};
thread_local CallProgress* t_progress = nullptr;

// The calling thread's reports of a call; Stop() is true once it is to end.
struct Reporter {
  CallProgress* const p = t_progress;
  Clock::time_point due =
      p != nullptr ? Clock::now() + std::chrono::milliseconds(50) : Clock::time_point::max();
  bool Stop(const PhaseWork& w, std::uint32_t phase, std::int64_t done) {
    if (p == nullptr || p->stopped || Clock::now() < due) return p != nullptr && p->stopped;
    t_progress = nullptr;  // a call made from the callback reports nothing
    const double part = (phase + static_cast<double>(done) / w.count) / w.phases;
    p->stopped = p->report(p->user, p->from + (p->to - p->from) * part) != 0;
    t_progress = p;
    due = Clock::now() + std::chrono::milliseconds(50);
    return p->stopped;
  }
};

// A segment's cursor: the phase in its high half, the next item in its low
// half, so that a claim made with a stale view of the phase fails instead
// of taking an item of another pass.
inline std::uint32_t PhaseOf(std::uint64_t cursor) {
  return static_cast<std::uint32_t>(cursor >> 32);
}
inline std::uint64_t Cursor(std::uint32_t phase, std::uint32_t next) {
  return (static_cast<std::uint64_t>(phase) << 32) | next;
}
constexpr std::uint32_t kFinished = 0xffffffffu;  // the phase once the call is done

struct alignas(64) Segment {
  std::atomic<std::uint64_t> cursor{0};
};

struct Pool;
// A call in flight, on its caller's stack. Its caller withdraws it at the
// end; an unwind through the caller (a pthread_exit in a signal handler)
// does so from the destructor, so the workers are out of it either way.
struct Call {
  const PhaseWork* work;
  std::uint32_t count, grain;
  int segments = 1;  // its team's size, the caller included
  Segment* cursors;
  std::atomic<bool> stop{false};  // no chunk is handed out once set
  Signal phase;                   // the open phase, kFinished at the end (read by the spinning)
  alignas(64) std::atomic<std::uint32_t> done{
      0};                    // items of the open phase written: a line of its own
  alignas(64) Signal users;  // workers inside the call
  std::atomic<std::int64_t> opened{
      Clock::now().time_since_epoch().count()};  // the open phase's start
  std::atomic<std::int64_t> phaseTime{0};        // how long the last phase took (clock ticks)
  // Touched only under the pool's lock.
  int joined = 0;  // workers that joined so far
  Call* next = nullptr;
  Pool* pool = nullptr;  // while it is in the pool's list
  Call(const PhaseWork& w, std::uint32_t g, Segment* s)
      : work(&w), count(static_cast<std::uint32_t>(w.count)), grain(g), cursors(s) {}
  ~Call();

  std::uint32_t SegmentBegin(int k) const {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) *
                                      static_cast<std::uint64_t>(k) /
                                      static_cast<std::uint64_t>(segments));
  }
  // Opens phase p: every segment from its start, then the phase itself.
  void Open(std::uint32_t p) {
    for (int k = 0; k < segments; ++k) cursors[k].cursor.store(Cursor(p, SegmentBegin(k)));
    phase.word.store(p);
  }
  bool HasWork(std::uint32_t p) const {
    for (int k = 0; k < segments; ++k) {
      const std::uint64_t c = cursors[k].cursor.load();
      if (PhaseOf(c) == p && static_cast<std::uint32_t>(c) < SegmentBegin(k + 1)) return true;
    }
    return false;
  }
};

// The workers and the calls open to them. Never destroyed: a worker may
// still be blocked in it when the process ends.
struct Pool {
  std::mutex mutex;
  Call* calls = nullptr;      // open calls, newest first
  int workers = 0;            // threads started
  Clock::time_point retry{};  // no thread start before this, after one failed
  Signal news;                // bumped when a call or a phase opens
};

// After fork() the child starts afresh in the same storage.
alignas(Pool) unsigned char g_poolStorage[sizeof(Pool)];
Pool* ThePool() {
  static Pool* pool = (AtForkChild([] { new (g_poolStorage) Pool(); }), new (g_poolStorage) Pool());
  return pool;
}

// Called by the thread that wrote the last item of phase p.
void FinishPhase(Pool& pool, Call& c, std::uint32_t p) {
  c.done.store(0);
  const std::int64_t now = Clock::now().time_since_epoch().count();
  c.phaseTime.store(now - c.opened.exchange(now));
  if (p + 1 < static_cast<std::uint32_t>(c.work->phases) && !c.stop.load()) {
    c.Open(p + 1);
    c.phase.Wake();
    // The team waits for it inside the call; idle workers hear of it only when some left.
    if (static_cast<int>(c.users.word.load()) + 1 < c.segments) {
      pool.news.word.fetch_add(1);
      pool.news.Wake();
    }
  } else {
    c.phase.word.store(kFinished);
    c.phase.Wake();
  }
}

// Hands this thread (at segment `home`) a chunk of phase p and does it;
// false when every item of the phase is handed out.
__attribute__((noinline)) bool DoChunk(Pool& pool, Call& c, int home, std::uint32_t p) {
  for (int step = 0; step < c.segments; ++step) {
    const int k = (home + step) % c.segments;
    std::atomic<std::uint64_t>& cursor = c.cursors[k].cursor;
    const std::uint32_t limit = c.SegmentBegin(k + 1);
    std::uint64_t now = cursor.load();
    for (;;) {
      const std::uint32_t begin = static_cast<std::uint32_t>(now);
      if (PhaseOf(now) != p || begin >= limit || c.stop.load(std::memory_order_relaxed)) break;
      // Chunks of another thread's segment are smaller: they are what is
      // left at the end of a phase, which the threads then finish together.
      const std::uint32_t size = step == 0 ? c.grain : std::max(1u, c.grain / 4);
      const std::uint32_t end = limit - begin > size ? begin + size : limit;
      if (!cursor.compare_exchange_weak(now, Cursor(p, end))) continue;
      c.work->run(c.work->work, static_cast<int>(p), static_cast<std::int32_t>(begin),
                  static_cast<std::int32_t>(end));
      if (c.done.fetch_add(end - begin) + (end - begin) == c.count) FinishPhase(pool, c, p);
      return true;
    }
  }
  return false;
}

// Spins while call c is in phase p; false after as long as its last phase took (kSpinTime
// to 1 ms), or when the call stops or another call opens (`news` no longer `seen`).
__attribute__((noinline)) bool NextPhase(const Call& c, std::uint32_t p, const Signal& news,
                                         std::uint32_t seen) {
  const std::int64_t bound =
      std::clamp<std::int64_t>(c.phaseTime.load(), Clock::duration(kSpinTime).count(),
                               Clock::duration(std::chrono::milliseconds(1)).count());
  const std::int64_t start = Clock::now().time_since_epoch().count();
  for (unsigned spins = 1; c.phase.word.load(std::memory_order_acquire) == p; ++spins) {
    if (spins % 64 == 0 && (c.stop.load() || news.word.load() != seen ||
                            Clock::now().time_since_epoch().count() - start > bound))
      return false;
    CpuPause();
  }
  return true;
}

// The open call with work left that lacks the most threads, or null; under
// the pool's lock.
Call* Pick(Pool& pool) {
  Call* best = nullptr;
  int lack = 0;
  for (Call* c = pool.calls; c != nullptr; c = c->next) {
    const int l = c->segments - 1 - static_cast<int>(c->users.word.load());
    const std::uint32_t p = c->phase.word.load();
    if (l > lack && p != kFinished && !c->stop.load() && c->HasWork(p)) {
      best = c;
      lack = l;
    }
  }
  return best;
}

void WorkerMain() {
  const DefaultFloatingPoint fp;  // whatever the thread that started it had
  Pool& pool = *ThePool();
  for (;;) {
    const std::uint32_t seen = pool.news.word.load();
    Call* c;
    int home = 0;
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      c = Pick(pool);
      if (c != nullptr) {
        c->users.word.fetch_add(1);
        home = 1 + c->joined++ % (c->segments - 1);
      }
    }
    if (c == nullptr) {
      pool.news.WaitWhile(seen, ReleaseIdleScratch);
      continue;
    }
    // Phase after phase until the call ends or another call opens; out of
    // chunks, a worker spins for the next phase (NextPhase) before it leaves.
    for (std::uint32_t p = c->phase.word.load(); p != kFinished; p = c->phase.word.load()) {
      while (DoChunk(pool, *c, home, p) && pool.news.word.load() == seen) {
      }
      if (!NextPhase(*c, p, pool.news, seen)) break;
    }
    std::lock_guard<std::mutex> lock(pool.mutex);
    c->users.word.fetch_sub(1);
    c->users.Wake();
  }
}

// Starts workers until there are `want`, unless a start failed lately;
// under the pool's lock. A failure leaves the call with those there are.
void StartWorkers(Pool& pool, int want) {
  if (pool.workers >= want || Clock::now() < pool.retry) return;
  while (pool.workers < want) {
    if (!StartThread(WorkerMain)) {
      pool.retry = Clock::now() + std::chrono::seconds(1);
      return;
    }
    ++pool.workers;
  }
}

// No chunk handed out any more, the call out of the list, and the workers
// inside gone (within a chunk's time: the last wakes this thread under the
// lock, so taking it once more means none touches the call any longer).
void Withdraw(Pool& pool, Call& c) {
  c.stop.store(true);
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    Call** link = &pool.calls;
    while (*link != nullptr && *link != &c) link = &(*link)->next;
    if (*link != nullptr) *link = c.next;
  }
  for (std::uint32_t u; (u = c.users.word.load()) != 0;) c.users.WaitWhile(u);
  std::lock_guard<std::mutex> lock(pool.mutex);
  c.pool = nullptr;
}
Call::~Call() {
  if (pool != nullptr) Withdraw(*pool, *this);
}

// On the calling thread alone: whole phases, or chunks when it reports.
void RunSerial(const PhaseWork& w, std::int64_t grain, Reporter& r) {
  const std::int64_t step = r.p != nullptr ? grain : w.count;
  for (int phase = 0; phase < w.phases; ++phase)
    for (std::int64_t b = 0; b < w.count && !r.Stop(w, static_cast<std::uint32_t>(phase), b);
         b += step)
      w.run(w.work, phase, static_cast<std::int32_t>(b),
            static_cast<std::int32_t>(std::min(w.count - b, step) + b));
}

}  // namespace

// SetMaxThreads's cap, else the CPUs the caller may use and OMP_NUM_THREADS.
int TeamCap() {
  const int set = g_maxThreads.load(), env = EnvironmentThreads(), cpus = CpusAllowed();
  return std::min(set > 0 ? set : env > 0 ? std::min(env, cpus) : cpus, kMaxTeam);
}

int SetMaxThreads(int n) { return g_maxThreads.exchange(n > 0 ? n : 0); }

CallProgress* SetCallProgress(CallProgress* p) { return std::exchange(t_progress, p); }
void SetProgressSpan(double from, double to) {
  if (t_progress) t_progress->from = from, t_progress->to = to;
}

std::int32_t SetChunkPixels(std::int32_t pixels) {
  return g_chunkPixels.exchange(pixels < 1 ? 1 : pixels);
}

void RunPhases(const PhaseWork& w) {
  Reporter r;
  if (w.phases < 1 || w.count < 1 || (r.p != nullptr && r.p->stopped)) return;
  const std::int64_t itemPixels = w.itemPixels > 0 ? w.itemPixels : 1;
  const std::int64_t grain64 =
      std::max<std::int64_t>(1, (g_chunkPixels.load() + itemPixels - 1) / itemPixels);
  const std::int32_t grain = static_cast<std::int32_t>(std::min<std::int64_t>(grain64, w.count));
  const std::int64_t chunks = (w.count + static_cast<std::int64_t>(grain) - 1) / grain;
  const std::int64_t fit = (chunks + kChunksPerThread - 1) / kChunksPerThread;
  int team = fit > 1 ? static_cast<int>(std::min<std::int64_t>(fit, TeamCap())) : 1;
  if (team <= 1) return RunSerial(w, grain, r);

  // As many cursors as the team, on the stack (a host thread's may be small).
  const auto raw = reinterpret_cast<std::uintptr_t>(__builtin_alloca(sizeof(Segment) * team + 63));
  Segment* const cursors = reinterpret_cast<Segment*>((raw + 63) & ~std::uintptr_t{63});
  std::uninitialized_default_construct_n(cursors, team);
  Pool& pool = *ThePool();
  Call c(w, static_cast<std::uint32_t>(grain), cursors);
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    StartWorkers(pool, team - 1);
    team = std::min(team, pool.workers + 1);
    if (team > 1) {
      c.segments = team;
      c.Open(0);
      c.next = pool.calls;
      pool.calls = &c;
      c.pool = &pool;
    }
  }
  if (team <= 1) return RunSerial(w, grain, r);
  pool.news.word.fetch_add(1);
  pool.news.Wake();

  // The caller works on its own call from its own segment.
  for (std::uint32_t p; (p = c.phase.word.load()) != kFinished && !r.Stop(w, p, c.done.load());) {
    if (!DoChunk(pool, c, 0, p) && !NextPhase(c, p, pool.news, pool.news.word.load()))
      c.phase.WaitWhile(p);
  }
  Withdraw(pool, c);  // also what stops the others, when the caller asked to
}

}  // namespace kessrond
