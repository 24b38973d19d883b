// The two parallel loops all per-pixel work runs in. Both use OpenMP's
// static schedule with the runtime's default thread count and end with the
// loop's barrier; a kernel writes only its own output element (or row), so
// the result does not depend on how the work is shared out.
#pragma once

#include <cstdint>

namespace kessrond {

// kernel(i) for every pixel index i in 0..n-1; nothing when n < 1.
template <class Kernel>
void ParallelPixels(std::int32_t n, const Kernel& kernel) {
  if (n < 1) return;
#pragma omp parallel for schedule(static)
  for (std::int32_t i = 0; i < n; ++i) kernel(i);
}

// kernel(y) for every row y in 0..rows-1; nothing when rows < 1.
template <class Kernel>
void ParallelRows(std::int32_t rows, const Kernel& kernel) {
  if (rows < 1) return;
#pragma omp parallel for schedule(static)
  for (std::int32_t y = 0; y < rows; ++y) kernel(y);
}

}  // namespace kessrond
