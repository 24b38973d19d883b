// Placeholder until the table is built.
#include "remap/weight_table.h"

namespace kessrond {

const WeightRows& WeightTable() {
  static WeightRows table{};
  return table;
}

bool WeightTableBuilt() { return false; }

}  // namespace kessrond
