// The fast rotational hard blur in portable 128-bit vectors: remap/fast/rot_hard_blur_body.h.
#include "common/simd/portable.h"
#include "remap/fast/rot_hard_blur_body.h"
