// The radial blur pass in 128-bit (SSE2) vectors: smooth/fast/rad_blur_body.h.
#include "common/simd/sse2.h"
#include "smooth/fast/rad_blur_body.h"
