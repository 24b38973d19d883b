// Prints the kernel level that the default DLL runs here, under wine: the
// processor's and the operating system's best. With a level named, exits 77
// (ctest: skipped) where the best lies below it, so a machine without
// AVX-512 says that its suites ran without that level.
//   level_probe.exe [avx512]
#include <cstdio>
#include <cstring>

#include "common/kernel_level.h"

int main(int argc, char** argv) {
  using kessrond::KernelLevel;
  const KernelLevel best = kessrond::BestKernelLevel();
  std::printf("kernel level: %s\n", kessrond::KernelLevelName(best));
  if (argc > 1 && std::strcmp(argv[1], "avx512") == 0 && best < KernelLevel::kAvx512) {
    std::printf(
        "no AVX-512 here (processor, or the state the system saves): the suites ran without it\n");
    return 77;
  }
  return 0;
}
