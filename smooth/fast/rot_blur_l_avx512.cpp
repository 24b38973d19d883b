// The nearest-sample rotational blur pass in 512-bit (AVX-512) vectors:
// smooth/fast/rot_blur_l_body.h.
#include "common/simd/avx512.h"
#include "smooth/fast/rot_blur_l_body.h"
