// The nearest-sample rotational blur pass in 256-bit (AVX2) vectors:
// smooth/fast/rot_blur_l_body.h.
#include "common/simd/avx2.h"
#include "smooth/fast/rot_blur_l_body.h"
