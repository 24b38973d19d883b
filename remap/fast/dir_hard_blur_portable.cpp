// The directional hard blur in portable 128-bit vectors: remap/fast/dir_hard_blur_body.h.
#include "common/simd/portable.h"
#include "remap/fast/dir_hard_blur_body.h"
