// The bilinear rotational blur pass in portable 128-bit vectors:
// smooth/fast/rot_blur_s_body.h.
#include "common/simd/portable.h"
#include "smooth/fast/rot_blur_s_body.h"
