// The parallel loops all per-pixel work runs in, on worker threads this
// module starts and owns. Its concepts:
//
// - Workers: up to 63 threads, started the first time a call needs them
//   and kept for the life of the process; if one cannot be started the call
//   runs with those there are (on its own thread if none), and the start is
//   tried again a second later. The caller always works on its own call, so
//   no call waits for a free worker. Workers block every signal, compute in
//   the default floating-point environment, and after fork() the child
//   forgets the parent's workers and starts its own.
// - Segments and stealing: the items of a pass (pixel indices, or rows) are
//   cut into one contiguous segment per thread of the call. A thread takes
//   chunks of its own segment in order (its rows stay in its caches), then
//   smaller chunks of what is left of the others', so a thread that loses
//   its core holds up one chunk, not a share. The thread that writes the
//   last item of a pass opens the next one.
// - The team of a call: no more threads than the work keeps busy (about
//   four chunks each; below that the call never touches the workers), than
//   the CPUs the calling thread may use (its affinity mask, a cgroup quota),
//   than OMP_NUM_THREADS or SetMaxThreads. Calls from several host threads
//   share the workers: a worker joins the open call furthest from its team
//   size and looks again after a chunk when another call opened.
// - Waiting: within a call, a worker out of chunks spins for the next pass,
//   no longer than the call's last pass took, and goes on without the pool's
//   lock; between calls a thread spins 50 us and then blocks (futex,
//   WaitOnAddress, a condition variable).
//
// A caller that ends mid-call (pthread_exit from a signal handler) leaves
// the call without a worker inside it. Every output element is a pure
// function of its pass's input, so who computes it changes no word.
#pragma once

#include <cstdint>

namespace kessrond {

// One call's work: `phases` passes run one after the other, each over the
// items 0..count-1; run(work, phase, begin, end) does items [begin, end) of
// a phase. An item stands for `itemPixels` pixels when sizing the team.
struct PhaseWork {
  int phases;
  std::int32_t count;
  std::int32_t itemPixels;
  void (*run)(const void* work, int phase, std::int32_t begin, std::int32_t end);
  const void* work;
};

// Runs all phases of `w` to their end; a phase starts only once every item of the
// previous one has been written. Never fails: without workers the caller does it all.
void RunPhases(const PhaseWork& w);

// About how many pixels one chunk of work covers (a row loop hands out whole rows). For
// tests and benchmarks, between calls: small values force many threads and ragged chunk
// boundaries onto small images. Returns the previous value; below 1 is raised to 1.
std::int32_t SetChunkPixels(std::int32_t pixels);

// The most threads a call uses, the calling one included: n of 1 or more
// caps it (up to 64, whatever the CPUs), 0 goes back to the default. Any
// thread, any time (running calls keep their team); returns the cap before.
int SetMaxThreads(int n);
int TeamCap();  // what a call from this thread could have now: cap, CPUs, OMP_NUM_THREADS

// Progress and stopping of one thread's calls. While installed there, its RunPhases
// calls report(user, fraction done) on that thread at most every 50 ms; a non-zero answer
// sets `stopped` and ends the call at its next chunk (and any later RunPhases of it).
struct CallProgress {
  int (*report)(void* user, double fraction);
  void* user;
  bool stopped = false;
  double from = 0, to = 1;  // the part of the call that its next RunPhases calls make
};
CallProgress* SetCallProgress(CallProgress* p);  // on this thread (null: none); returns the last
void SetProgressSpan(double from, double to);    // of the thread's CallProgress, if any

// work(phase, begin, end) for phase 0..phases-1, each over 0..count-1.
template <class Work>
void ParallelPhases(int phases, std::int32_t count, std::int32_t itemPixels, const Work& work) {
  if (phases < 1 || count < 1) return;
  RunPhases(PhaseWork{phases, count, itemPixels,
                      [](const void* w, int phase, std::int32_t begin, std::int32_t end) {
                        (*static_cast<const Work*>(w))(phase, begin, end);
                      },
                      &work});
}

// block(begin, end) over chunks covering 0..n-1; nothing when n < 1.
template <class Block>
void ParallelBlocks(std::int32_t n, const Block& block) {
  ParallelPhases(1, n, 1, [&](int, std::int32_t begin, std::int32_t end) { block(begin, end); });
}

// kernel(i) for every pixel index i in 0..n-1; nothing when n < 1.
template <class Kernel>
void ParallelPixels(std::int32_t n, const Kernel& kernel) {
  ParallelBlocks(n, [&](std::int32_t begin, std::int32_t end) {
    for (std::int32_t i = begin; i < end; ++i) kernel(i);
  });
}

// kernel(y) for every row y in 0..rows-1, each row of `rowPixels` pixels;
// nothing when rows < 1.
template <class Kernel>
void ParallelRows(std::int32_t rows, std::int32_t rowPixels, const Kernel& kernel) {
  ParallelPhases(1, rows, rowPixels > 0 ? rowPixels : 1,
                 [&](int, std::int32_t begin, std::int32_t end) {
                   for (std::int32_t y = begin; y < end; ++y) kernel(y);
                 });
}

}  // namespace kessrond
