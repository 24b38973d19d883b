// Which build of the per-pixel kernels runs: the plain reference code, or a
// vectorised one for an instruction-set level the processor has. Every level
// writes the very same output words; the choice changes only the speed.
#pragma once

namespace kessrond {

enum class KernelLevel : int {
  kReference = 0,  // the straightforward scalar kernels
  kSse2 = 1,       // 128-bit vectors (every x86-64 processor)
  kAvx2 = 2,       // 256-bit vectors
  kAvx512 = 3,     // 512-bit vectors (AVX-512 F, DQ, BW and VL)
};

// The highest level this processor runs (kReference off x86); in a test-only
// build pinned to a level (KESSROND_KERNEL_LEVEL), no higher than that.
KernelLevel BestKernelLevel();

// Selects the level for the calls that follow; a level above BestKernelLevel()
// is lowered to it. Returns the level now in force. The default is
// BestKernelLevel(). Meant for tests and benchmarks, between calls.
KernelLevel SetKernelLevel(KernelLevel level);

// The level in force.
KernelLevel ActiveKernelLevel();

// "reference", "sse2", "avx2" or "avx512".
const char* KernelLevelName(KernelLevel level);

}  // namespace kessrond
