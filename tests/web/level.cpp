// The benchmark's kernel level for native_calls time (tests may reach
// inside the core): the level of that name, or the best one.
#include <cstring>

#include "common/kernel_level.h"

extern "C" int web_set_kernel_level(const char* name) {
  for (int level = 0; level <= static_cast<int>(kessrond::KernelLevel::kAvx512); ++level) {
    const auto l = static_cast<kessrond::KernelLevel>(level);
    if (std::strcmp(kessrond::KernelLevelName(l), name) == 0)
      return kessrond::SetKernelLevel(l) == l;
  }
  return 0;
}
