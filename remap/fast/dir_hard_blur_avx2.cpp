// The directional hard blur in 256-bit (AVX2) vectors: remap/fast/dir_hard_blur_body.h.
#include "common/simd/avx2.h"
#include "remap/fast/dir_hard_blur_body.h"
