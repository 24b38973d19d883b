#include "common/kernel_level.h"

#include <atomic>

namespace kessrond {
namespace {

// A test-only build pinned to one level (KESSROND_KERNEL_LEVEL=0, 1 or 2, the
// values of KernelLevel) never goes above it, so the same scripts run the
// kernels of each level in turn.
#if defined(KESSROND_KERNEL_LEVEL)
constexpr int kHighestLevel = KESSROND_KERNEL_LEVEL;
static_assert(kHighestLevel >= 0 && kHighestLevel <= 2, "KESSROND_KERNEL_LEVEL is 0, 1 or 2");
#else
constexpr int kHighestLevel = static_cast<int>(KernelLevel::kAvx2);
#endif

KernelLevel DetectCpu() {
#if defined(__x86_64__) || defined(__i386__)
  // The feature bits include the operating system's support: AVX2 only
  // where it saves the 256-bit registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return KernelLevel::kAvx2;
  if (__builtin_cpu_supports("sse2")) return KernelLevel::kSse2;
#endif
  return KernelLevel::kReference;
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
    case KernelLevel::kAvx2: return "avx2";
    case KernelLevel::kSse2: return "sse2";
    default: return "reference";
  }
}

}  // namespace kessrond
