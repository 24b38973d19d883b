// Marks a region of a source file whose functions are built for AVX2 only
// (KESSROND_AVX512_BEGIN/_END: for AVX-512 F, DQ, BW and VL only), whatever
// the flags of the rest of the build, with GCC and with Clang:
//
//   #include "common/simd_target.h"
//   KESSROND_AVX2_BEGIN
//   ... functions that use 256-bit intrinsics ...
//   KESSROND_AVX2_END
//
// Such code must run only where the processor reports the level
// (common/kernel_level.h). Headers of the rest of the tree are included
// before the region, so their inline functions stay baseline code: a header
// with vector code of its own (common/simd/avx2.h, avx512.h, the kernel bodies in
// smooth/fast/ and remap/fast/) includes everything it needs first and then
// opens its own region.
#pragma once

#if defined(__clang__)
#define KESSROND_AVX2_BEGIN \
  _Pragma("clang attribute push (__attribute__((target(\"avx2\"))), apply_to = function)")
#define KESSROND_AVX2_END _Pragma("clang attribute pop")
#define KESSROND_AVX512_BEGIN \
  _Pragma(                    \
      "clang attribute push (__attribute__((target(\"avx2,avx512f,avx512dq,avx512bw,avx512vl\"))), apply_to = function)")
#define KESSROND_AVX512_END _Pragma("clang attribute pop")
#else
#define KESSROND_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define KESSROND_AVX2_END _Pragma("GCC pop_options")
// (GCC 12 warns of an uninitialised value inside its own 512-bit
// intrinsics, which start from an undefined vector on purpose.)
#define KESSROND_AVX512_BEGIN                                                                    \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,avx512f,avx512dq,avx512bw,avx512vl\")") \
      _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
          _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#define KESSROND_AVX512_END _Pragma("GCC diagnostic pop") _Pragma("GCC pop_options")
#endif
