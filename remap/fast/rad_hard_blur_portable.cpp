// The radial hard blur in portable 128-bit vectors: remap/fast/rad_hard_blur_body.h.
#include "common/simd/portable.h"
#include "remap/fast/rad_hard_blur_body.h"
