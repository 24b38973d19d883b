// The nearest-sample rotational blur pass in 128-bit (SSE2) vectors:
// smooth/fast/rot_blur_l_body.h.
#include "common/simd/sse2.h"
#include "smooth/fast/rot_blur_l_body.h"
