// The radial blur pass in portable 128-bit vectors: smooth/fast/rad_blur_body.h.
#include "common/simd/portable.h"
#include "smooth/fast/rad_blur_body.h"
