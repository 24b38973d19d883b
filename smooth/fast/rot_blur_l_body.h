// The nearest-sample rotational blur pass over the vector layer included
// before this header (common/simd/sse2.h, avx2.h or avx512.h): the tap
// coordinates of kLanes pixels at a time in double lanes, the taps
// gathered, and the two taps combined in as many 32-bit lanes as the level
// has (Words: one pixel per lane). Defines fast::RotBlurLBlock<level> and
// fast::AlphaWeightedMean<level> of smooth/fast/rot_blur_l_fast.h.
#pragma once

#include "common/simd/level.h"
#include "smooth/fast/smooth_fast.h"

KESSROND_SIMD_BEGIN

namespace kessrond::fast {
namespace {

// The combine of pixel pairs, one pixel per 32-bit lane, a field at a time.
// Each quotient is an exact integer floor: numerator and divisor are
// integers below 2^24, so single precision holds them exactly and its
// correctly rounded quotient n/d (at most 255) lies within half an ulp
// (2^-17) of n/d, while a quotient that is not whole lies at least
// 1/d >= 1/510 below the next integer: truncating the rounded quotient
// gives floor(n/d). Where both alphas are 0 the colours are halved instead
// (divisor 2); the alpha is S/2 either way.
inline Words Combine(Words p, Words q) {
  const Words ff(0xFF);
  const Words ap = ShiftRight(p, 24), aq = ShiftRight(q, 24);
  const Words s = ap + aq;
  const Words none = Equal(s, Words(0));
  const Floats den = ToFloat(s | (none & Words(2)));
  Words result = ShiftLeft(ShiftRight(s, 1), 24);
  for (int shift = 0; shift <= 16; shift += 8) {
    const Words cp = ShiftRight(p, shift) & ff, cq = ShiftRight(q, shift) & ff;
    // Fields and alphas are below 256, so the 16-bit products are whole.
    const Words num = (MulLo16(cp, ap) + MulLo16(cq, aq)) + (none & (cp + cq));
    result = result | ShiftLeft(Trunc(ToFloat(num) / den), shift);
  }
  return result;
}

struct PassLanes {
  Doubles cx, cy, half, c1, s1, c2, s2;
  Ints xmax, ymax, width;
};

// The two taps of kLanes pixels at columns xs of a row (dys1 = dy*sin1 and so
// on, the same products for the whole row).
inline void Taps(const PassLanes& l, const PackedPixel* in, Ints xs, Doubles dys1, Doubles dyc1,
                 Doubles dys2, Doubles dyc2, Ints& tap1, Ints& tap2) {
  const Doubles dx = ToDouble(xs) - l.cx;
  // ((dx*c + dy*s) + cx) + 0.5 and ((dy*c - dx*s) + cy) + 0.5, per tap. The
  // truncating conversion gives -2^31 for NaN and out-of-range values, as
  // TruncToInt does; clamping then takes the edge.
  const Ints zero(0);
  const Ints x1 = Clamp(Trunc(((dx * l.c1 + dys1) + l.cx) + l.half), zero, l.xmax);
  const Ints y1 = Clamp(Trunc(((dyc1 - dx * l.s1) + l.cy) + l.half), zero, l.ymax);
  const Ints x2 = Clamp(Trunc(((dx * l.c2 + dys2) + l.cx) + l.half), zero, l.xmax);
  const Ints y2 = Clamp(Trunc(((dyc2 - dx * l.s2) + l.cy) + l.half), zero, l.ymax);
  tap1 = Gather(in, MulLo(y1, l.width) + x1);
  tap2 = Gather(in, MulLo(y2, l.width) + x2);
}

}  // namespace

void KESSROND_SIMD_NAME(AlphaWeightedMean)(const PackedPixel* p, const PackedPixel* q,
                                           PackedPixel* out, std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += kWordLanes) {
    const std::int32_t left = count - i < kWordLanes ? count - i : kWordLanes;
    alignas(32) PackedPixel a[kWordLanes] = {}, b[kWordLanes] = {};
    std::memcpy(a, p + i, static_cast<std::size_t>(left) * sizeof(PackedPixel));
    std::memcpy(b, q + i, static_cast<std::size_t>(left) * sizeof(PackedPixel));
    StorePartial(out + i, Combine(LoadWords(a), LoadWords(b)), left);
  }
}

void KESSROND_SIMD_NAME(RotBlurLBlock)(const RotBlurLPass& p, const PackedPixel* in,
                                       PackedPixel* out, std::int32_t begin, std::int32_t end) {
  PassLanes l;
  l.cx = Doubles(p.cx), l.cy = Doubles(p.cy), l.half = Doubles(0.5);
  l.c1 = Doubles(p.cos1), l.s1 = Doubles(p.sin1), l.c2 = Doubles(p.cos2), l.s2 = Doubles(p.sin2);
  l.xmax = Ints(p.width - 1), l.ymax = Ints(p.height - 1), l.width = Ints(p.width);
  constexpr int kGroups = kWordLanes / kLanes;
  for (const RowRun run : RowRuns(p.width, begin, end)) {
    // dy * sin and dy * cos are the same products for the whole row.
    const Doubles dy(static_cast<double>(run.y) - p.cy);
    const Doubles dys1 = dy * l.s1, dyc1 = dy * l.c1, dys2 = dy * l.s2, dyc2 = dy * l.c2;
    for (std::int32_t k = 0; k < run.count; k += kWordLanes) {
      // Columns past the run's end give clamped taps inside the image and
      // are not stored.
      Ints taps1[kGroups], taps2[kGroups];
      for (int g = 0; g < kGroups; ++g)
        Taps(l, in, Ints(run.x + k + kLanes * g) + Lanes(), dys1, dyc1, dys2, dyc2, taps1[g],
             taps2[g]);
      StorePartial(out + run.index + k, Combine(MakeWords(taps1), MakeWords(taps2)), run.count - k);
    }
  }
}

}  // namespace kessrond::fast

KESSROND_SIMD_END
