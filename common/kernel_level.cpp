#include "common/kernel_level.h"

#include <atomic>

namespace kessrond {
namespace {

KernelLevel DetectBest() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
#if !defined(_WIN32)
  // Not on Windows: there the compiler does not align the stack for the
  // 32-byte spills of 256-bit code, which would fault.
  if (__builtin_cpu_supports("avx2")) return KernelLevel::kAvx2;
#endif
  if (__builtin_cpu_supports("sse2")) return KernelLevel::kSse2;
#endif
  return KernelLevel::kReference;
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
