// The radial blur pass over the vector layer included before this header
// (common/simd/sse2.h, avx2.h or avx512.h): kLanes pixels at a time (four,
// or eight at the AVX-512 level), each lane doing exactly the double
// operations of the reference kernel (smooth/rad_blur.cpp) in the same
// order. The row coordinates of both taps
// depend on y alone and are formed once per row. Defines
// fast::RadBlurBlock<level> of smooth/fast/rad_blur_fast.h.
#pragma once

#include "common/simd/level.h"
#include "smooth/fast/smooth_fast.h"

KESSROND_SIMD_BEGIN

namespace kessrond::fast {

void KESSROND_SIMD_NAME(RadBlurBlock)(const RadBlurPass& p, const PackedPixel* in, PackedPixel* out,
                                      std::int32_t begin, std::int32_t end) {
  const Doubles cx(p.cx), half(0.5), zero(0.0), s(p.s), q(p.q), sum(p.sum), sign(p.sign);
  const Ints xmax(p.width - 1);
  for (const RowRun run : RowRuns(p.width, begin, end)) {
    const double dy = static_cast<double>(run.y) - p.cy;
    // Rows of tap 1 and tap 2, as the reference kernel rounds and clamps them.
    const std::int32_t y1 = Clamp(TruncToInt(((p.s * dy) * p.sign + p.cy) + 0.5), 0, p.height - 1);
    const std::int32_t y2 = Clamp(TruncToInt((dy * p.q + p.cy) + 0.5), 0, p.height - 1);
    const PackedPixel* row1 = in + static_cast<std::ptrdiff_t>(y1) * p.width;
    const PackedPixel* row2 = in + static_cast<std::ptrdiff_t>(y2) * p.width;
    for (std::int32_t k = 0; k < run.count; k += kLanes) {
      const Doubles dx = Columns(run.x + k) - cx;
      const Ints x1 = Clamp(Trunc(((s * dx) * sign + cx) + half), Ints(0), xmax);
      const Ints x2 = Clamp(Trunc((dx * q + cx) + half), Ints(0), xmax);
      const Ints t1 = Gather(row1, x1), t2 = Gather(row2, x2);
      const Doubles a1 = Field(t1, 24), a2 = Field(t2, 24);
      const Doubles d = q * a2 + s * a1;
      // d == 0 (either zero): the factor-weighted colours over q + s and
      // alpha 0; elsewhere (NaN included) alpha- and factor-weighted colours
      // over d and alpha d / (q + s).
      const auto none = Equal(d, zero);
      const Doubles den = Blend(d, sum, none);
      const Doubles alpha = Blend(d / sum, zero, none);
      Ints field[3];
      for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const Doubles c2q = Field(t2, shift) * q, c1s = Field(t1, shift) * s;
        field[c] = TruncatedFields(Blend(c2q * a2 + c1s * a1, c2q + c1s, none) / den);
      }
      StorePartial(out + run.index + k,
                   PackFields(TruncatedFields(alpha), field[0], field[1], field[2]), run.count - k);
    }
  }
}

}  // namespace kessrond::fast

KESSROND_SIMD_END
