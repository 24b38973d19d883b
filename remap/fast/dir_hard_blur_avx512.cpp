// The directional hard blur in 512-bit (AVX-512) vectors: remap/fast/dir_hard_blur_body.h.
#include "common/simd/avx512.h"
#include "remap/fast/dir_hard_blur_body.h"
