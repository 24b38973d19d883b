// The integer bilinear weights of the rotational hard blur. Entry [u][v]
// approximates 256 * (u / 255) * (v / 255), rounded so that the four weights
// of every sample add up to exactly 256.
#include "remap/weight_table.h"

#include <atomic>
#include <mutex>

#include "common/convert.h"

namespace kessrond {
namespace {

WeightRows weightTable;
std::once_flag buildOnce;
std::atomic<bool> tableBuilt{false};

// Each step fills one entry in each quadrant: the lower-left quarter
// directly, the other three as what is left of the sample's 256.
void BuildWeightTable() {
  for (std::int32_t i = 0; i < 128; ++i) {
    for (std::int32_t j = 0; j < 128; ++j) {
      const std::int32_t a = TruncToInt((i * 256.0) / 255.0);
      const std::int32_t b = TruncToInt((i * (j * 256.0)) / 65025.0);
      const std::int32_t c = TruncToInt((j * 256.0) / 255.0);
      weightTable[j][i] = b;
      weightTable[255 - j][255 - i] = b - a - c + 256;
      weightTable[j][255 - i] = c - b;
      weightTable[255 - j][i] = a - b;
    }
  }
  tableBuilt.store(true, std::memory_order_release);
}

}  // namespace

const WeightRows& WeightTable() {
  // Filled once and completely before any caller sees it, whichever thread
  // (of whichever Lua state) comes first; the others wait for it.
  std::call_once(buildOnce, BuildWeightTable);
  return weightTable;
}

bool WeightTableBuilt() { return tableBuilt.load(std::memory_order_acquire); }

}  // namespace kessrond
