// The filters' table inside the library (api/params.cpp).
#pragma once

#include "kessrond/kessrond.h"

namespace kessrond {

// The row of parameter `param` of the filter; null when there is none.
const kessrond_param_info* ParamInfo(kessrond_filter filter, int param);

}  // namespace kessrond
