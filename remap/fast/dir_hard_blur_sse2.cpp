// The directional hard blur in 128-bit (SSE2) vectors: remap/fast/dir_hard_blur_body.h.
#include "common/simd/sse2.h"
#include "remap/fast/dir_hard_blur_body.h"
