// The radial blur pass in 512-bit (AVX-512) vectors: smooth/fast/rad_blur_body.h.
#include "common/simd/avx512.h"
#include "smooth/fast/rad_blur_body.h"
