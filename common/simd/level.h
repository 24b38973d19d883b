// Included first by every kernel body: checks that one vector layer
// (common/simd/sse2.h, avx2.h or avx512.h) is included before it, names the body's
// entry points, and brings what every body uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/convert.h"
#include "common/pixel.h"
#include "common/row_runs.h"

#ifndef KESSROND_SIMD_LEVEL
#error "include common/simd/sse2.h, avx2.h or avx512.h before a kernel body"
#endif

#define KESSROND_SIMD_CAT2(a, b) a##b
#define KESSROND_SIMD_CAT(a, b) KESSROND_SIMD_CAT2(a, b)
// RadBlurBlock -> RadBlurBlockSse2 at the SSE2 level, and so on.
#define KESSROND_SIMD_NAME(name) KESSROND_SIMD_CAT(name, KESSROND_SIMD_SUFFIX)
