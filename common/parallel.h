// The parallel loops all per-pixel work runs in.
//
// A call opens at most one OpenMP parallel region, however many passes it
// makes. The items of a pass (pixel indices, or rows) are cut into one
// contiguous segment per thread; a thread hands itself small chunks of its
// own segment in order (its rows stay in its caches) and then what is left
// of the others', so a thread that loses its core to other work holds up
// one chunk, not a fixed share. The thread that finishes the last chunk of a
// pass opens the next one; a thread that finds a pass handed out waits for
// the next one by spinning for a few microseconds and then blocking, so it
// neither burns a core another program needs nor sleeps through a gap of
// microseconds. The team is sized to the work (a small image gets few
// threads), bounded by the calling thread's omp_get_max_threads(), by what
// the last large team could keep busy (a thread whose core another program
// holds only delays the end), and by a process-wide budget shared by all
// teams in flight. A call that another
// host thread makes while a team runs joins that team's queue when the team
// is large enough for it: the team's threads, awake already, run it next,
// so several host threads calling at once neither multiply into hundreds
// of threads nor each wake a team of their own. Every output element is a
// pure function of its pass's input, so who computes it changes no word.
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

// Runs all phases of `w` to their end; a phase starts only once every item
// of the previous one has been written.
void RunPhases(const PhaseWork& w);

// About how many pixels one chunk of work covers (a row loop hands out whole
// rows). For tests and benchmarks, between calls: small values force many
// threads and ragged chunk boundaries onto small images. Returns the
// previous value; values below 1 are raised to 1.
std::int32_t SetChunkPixels(std::int32_t pixels);

// The most threads a call uses, the calling one included: n of 1 or more
// caps it, 0 goes back to the default. Returns the cap in force before (0
// for the default). Any thread, any time; calls already running keep their
// team.
int SetMaxThreads(int n);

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
