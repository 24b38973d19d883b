#include "common/kernel_level.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kessrond {
namespace {

// A test-only build pinned to one level (KESSROND_KERNEL_LEVEL=0 to 4, the
// values of KernelLevel) never goes above it, so the same scripts run the
// kernels of each level in turn.
#if defined(KESSROND_KERNEL_LEVEL)
constexpr int kHighestLevel = KESSROND_KERNEL_LEVEL;
static_assert(kHighestLevel >= 0 && kHighestLevel <= 4, "KESSROND_KERNEL_LEVEL is 0 to 4");
#else
constexpr int kHighestLevel = static_cast<int>(KernelLevel::kAvx512);
#endif

#if defined(__x86_64__) || defined(__i386__)
// AVX-512 F, DQ, BW and VL, and an operating system that saves the opmask
// registers and all 512 bits of all vector registers (XCR0 bits 5 to 7, with
// the SSE and AVX state, bits 1 and 2) across its context switches.
bool HasAvx512() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const unsigned wanted = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
  if ((b & wanted) != wanted) return false;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  (void)high;
  const unsigned state = 0xE6;  // SSE, AVX, opmask, ZMM0-15 upper halves, ZMM16-31
  return (low & state) == state;
}
#endif

KernelLevel DetectCpu() {
#if defined(__x86_64__) || defined(__i386__)
  // The feature bits include the operating system's support: AVX2 only
  // where it saves the 256-bit registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && HasAvx512()) return KernelLevel::kAvx512;
  if (__builtin_cpu_supports("avx2")) return KernelLevel::kAvx2;
  if (__builtin_cpu_supports("sse2")) return KernelLevel::kSse2;
  return KernelLevel::kReference;
#elif KESSROND_PORTABLE_VECTORS
  // Every 64-bit ARM processor has ASIMD; a WebAssembly build with SIMD128
  // runs only where the engine has it.
  return KernelLevel::kPortable;
#else
  return KernelLevel::kReference;
#endif
}

KernelLevel DetectBest() {
  const int cpu = static_cast<int>(DetectCpu());
  return static_cast<KernelLevel>(cpu < kHighestLevel ? cpu : kHighestLevel);
}

std::atomic<int>& Active() {
  static std::atomic<int> level{static_cast<int>(BestKernelLevel())};
  return level;
}

}  // namespace

KernelLevel BestKernelLevel() {
  static const KernelLevel best = DetectBest();
  return best;
}

KernelLevel SetKernelLevel(KernelLevel level) {
  int wanted = static_cast<int>(level);
  const int best = static_cast<int>(BestKernelLevel());
  if (wanted > best) wanted = best;
  if (wanted < 0) wanted = 0;
  Active().store(wanted, std::memory_order_relaxed);
  return static_cast<KernelLevel>(wanted);
}

KernelLevel ActiveKernelLevel() {
  return static_cast<KernelLevel>(Active().load(std::memory_order_relaxed));
}

const char* KernelLevelName(KernelLevel level) {
  switch (level) {
    case KernelLevel::kAvx512:
      return "avx512";
    case KernelLevel::kAvx2:
      return "avx2";
    case KernelLevel::kSse2:
      return "sse2";
    case KernelLevel::kPortable:
      return "portable";
    default:
      return "reference";
  }
}

}  // namespace kessrond
