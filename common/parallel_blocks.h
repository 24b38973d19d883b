// The parallel per-pixel loop handed out as whole blocks: each thread gets
// the same contiguous block of indices that OpenMP's static schedule gives
// it (the first n mod T threads one index more), and runs its block in one
// call, so a vectorised kernel can step x and y along instead of dividing
// for every pixel. Ends with the barrier of the parallel region.
#pragma once

#include <cstdint>
#include <cstring>

#include <omp.h>

#include "common/kernel_level.h"
#include "common/pixel.h"

namespace kessrond {

// block(begin, end) for each thread's part of 0..n-1; nothing when n < 1.
template <class Block>
void ParallelBlocks(std::int32_t n, const Block& block) {
  if (n < 1) return;
#pragma omp parallel
  {
    const std::int32_t threads = omp_get_num_threads();
    const std::int32_t t = omp_get_thread_num();
    const std::int32_t q = n / threads, r = n % threads;
    const std::int32_t begin = t * q + (t < r ? t : r);
    const std::int32_t end = begin + q + (t < r ? 1 : 0);
    if (begin < end) block(begin, end);
  }
}

// A filter's vectorised loop over n pixels at `level`: ParallelBlocks with
// the SSE2 or the AVX2 block function, each called as block(begin, end).
// Returns false, having done nothing, at the reference level (and always
// off x86, where no vector code is built); true otherwise, also for n < 1.
template <class Sse2Block, class Avx2Block>
bool ParallelBlocksAtLevel(KernelLevel level, std::int32_t n, const Sse2Block& sse2,
                           const Avx2Block& avx2) {
#if defined(__x86_64__) || defined(__i386__)
  if (level == KernelLevel::kReference) return false;
  if (level == KernelLevel::kAvx2) {
    ParallelBlocks(n, avx2);
  } else {
    ParallelBlocks(n, sse2);
  }
  return true;
#else
  (void)level, (void)n, (void)sse2, (void)avx2;
  return false;
#endif
}

// memcpy of n pixels, each thread copying its own block: a copy of a large
// image in and out of a multi-pass blur then costs no more than a pass.
inline void ParallelCopy(PackedPixel* to, const PackedPixel* from, std::int32_t n) {
  ParallelBlocks(n, [&](std::int32_t begin, std::int32_t end) {
    std::memcpy(to + begin, from + begin, static_cast<std::size_t>(end - begin) * sizeof(PackedPixel));
  });
}

}  // namespace kessrond
