// Which build of the per-pixel kernels runs: the plain reference code, or a
// vectorised one for an instruction-set level the processor has. Every level
// writes the very same output words; the choice changes only the speed.
#pragma once

// Whether the processor built for runs the portable level by default: it
// has 128-bit vectors that every processor of its kind has (64-bit ARM,
// WebAssembly built with SIMD128; x86, where its own levels come first).
// Elsewhere the portable code is built all the same, and unused.
#if (defined(__GNUC__) || defined(__clang__)) &&                                 \
    (defined(__aarch64__) || defined(__wasm_simd128__) || defined(__x86_64__) || \
     defined(__i386__))
#define KESSROND_PORTABLE_VECTORS 1
#else
#define KESSROND_PORTABLE_VECTORS 0
#endif

namespace kessrond {

enum class KernelLevel : int {
  kReference = 0,  // the straightforward scalar kernels
  kPortable = 1,   // 128-bit vectors of the compiler's vector extensions:
                   // NEON on 64-bit ARM, SSE2 on x86, SIMD128 on WebAssembly
  kSse2 = 2,       // 128-bit vectors (every x86-64 processor)
  kAvx2 = 3,       // 256-bit vectors
  kAvx512 = 4,     // 512-bit vectors (AVX-512 F, DQ, BW and VL)
};

// The highest level this processor runs (kPortable on 64-bit ARM and on
// WebAssembly with SIMD128, kReference on other processors than x86); in a test-only
// build pinned to a level (KESSROND_KERNEL_LEVEL), no higher than that.
KernelLevel BestKernelLevel();

// Selects the level for the calls that follow; a level above BestKernelLevel()
// is lowered to it. Returns the level now in force. The default is
// BestKernelLevel(). Meant for tests and benchmarks, between calls.
KernelLevel SetKernelLevel(KernelLevel level);

// The level in force.
KernelLevel ActiveKernelLevel();

// "reference", "portable", "sse2", "avx2" or "avx512".
const char* KernelLevelName(KernelLevel level);

}  // namespace kessrond
