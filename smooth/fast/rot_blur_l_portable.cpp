// The nearest-sample rotational blur pass in portable 128-bit vectors:
// smooth/fast/rot_blur_l_body.h.
#include "common/simd/portable.h"
#include "smooth/fast/rot_blur_l_body.h"
