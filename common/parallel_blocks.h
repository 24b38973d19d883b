// The vectorised kernels run over ranges of pixel indices: block(begin, end)
// steps x and y along from `begin` instead of dividing for every pixel. The
// parallel loops hand them chunks of any length starting anywhere.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/kernel_level.h"
#include "common/parallel.h"
#include "common/pixel.h"

namespace kessrond {

// Whether `level` has vector code: not the reference level. Off x86 only
// the portable level can be in force (common/kernel_level.h).
constexpr bool HasVectorCode(KernelLevel level) { return level != KernelLevel::kReference; }

// Runs the portable, SSE2, AVX2 or AVX-512 block function of `level` on
// [begin, end). Returns false, having done nothing, where the level has no
// vector code. Off x86 the x86 functions are never called (nor built).
template <class PortableBlock, class Sse2Block, class Avx2Block, class Avx512Block>
bool BlockAtLevel(KernelLevel level, std::int32_t begin, std::int32_t end,
                  const PortableBlock& portable, [[maybe_unused]] const Sse2Block& sse2,
                  [[maybe_unused]] const Avx2Block& avx2,
                  [[maybe_unused]] const Avx512Block& avx512) {
  if (!HasVectorCode(level)) return false;
#if defined(__x86_64__) || defined(__i386__)
  if (level == KernelLevel::kAvx512) {
    avx512(begin, end);
    return true;
  }
  if (level == KernelLevel::kAvx2) {
    avx2(begin, end);
    return true;
  }
  if (level == KernelLevel::kSse2) {
    sse2(begin, end);
    return true;
  }
#endif
  portable(begin, end);
  return true;
}

// A filter's whole vectorised loop over n pixels at `level`: BlockAtLevel
// on every chunk of ParallelBlocks. Returns false, having done nothing, at
// the reference level; true otherwise, also for n < 1.
template <class PortableBlock, class Sse2Block, class Avx2Block, class Avx512Block>
bool ParallelBlocksAtLevel(KernelLevel level, std::int32_t n, const PortableBlock& portable,
                           const Sse2Block& sse2, const Avx2Block& avx2,
                           const Avx512Block& avx512) {
  if (!HasVectorCode(level)) return false;
  ParallelBlocks(n, [&](std::int32_t begin, std::int32_t end) {
    BlockAtLevel(level, begin, end, portable, sse2, avx2, avx512);
  });
  return true;
}

// Pixels [begin, end) of `from` into `to`.
inline void CopyPixels(PackedPixel* to, const PackedPixel* from, std::int32_t begin,
                       std::int32_t end) {
  std::memcpy(to + begin, from + begin,
              static_cast<std::size_t>(end - begin) * sizeof(PackedPixel));
}

}  // namespace kessrond
