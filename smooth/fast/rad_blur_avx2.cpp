// The radial blur pass in 256-bit (AVX2) vectors: smooth/fast/rad_blur_body.h.
#include "common/simd/avx2.h"
#include "smooth/fast/rad_blur_body.h"
