// The bilinear rotational blur pass over the vector layer included before
// this header (common/simd/sse2.h, avx2.h or avx512.h): kLanes pixels at a
// time (four, or eight at the AVX-512 level), each lane doing exactly the
// double operations of the reference kernel (smooth/rot_blur_s.cpp) in the
// same order. Defines
// fast::RotBlurSBlock<level> of smooth/fast/rot_blur_s_fast.h.
#pragma once

#include "common/simd/level.h"
#include "smooth/fast/smooth_fast.h"

KESSROND_SIMD_BEGIN

namespace kessrond::fast {
namespace {

struct Tap {
  Ints sample[4];  // S00, S10, S11, S01 of each lane's pixel
  Doubles weight[4];
};

// floor, the truncating conversion (-2^31 for NaN and out-of-range values,
// as TruncToInt gives), the fraction from the unclamped position, then the
// clamped neighbours and the four weights. The two columns x0 and x1 are
// read as one pair of words starting at min(x0, W - 2), which needs W >= 2:
// at x0 = W - 1 (x1 = x0 there) both samples are the pair's second word.
inline Tap Bilinear(const PackedPixel* base, Doubles u, Doubles v, Ints width, Ints xmax,
                    Ints ymax) {
  const Ints ix = FloorToInt(u), iy = FloorToInt(v);
  const Doubles fx = u - ToDouble(ix), fy = v - ToDouble(iy);
  const Ints zero(0), one(1);
  const Ints x0 = Clamp(ix, zero, xmax);
  const Ints y0 = Clamp(iy, zero, ymax);
  const Ints y1 = Clamp(y0 + one, zero, ymax);
  const Ints edge = Equal(x0, xmax);
  const Ints xp = Min(x0, xmax - one);
  Ints first, second;
  Tap t;
  GatherPairs(base, MulLo(y0, width) + xp, first, second);
  t.sample[0] = Blend(first, second, edge);
  t.sample[1] = second;
  GatherPairs(base, MulLo(y1, width) + xp, first, second);
  t.sample[2] = second;
  t.sample[3] = Blend(first, second, edge);
  const Doubles fxy = fx * fy;
  t.weight[0] = ((Doubles(1.0) - fx) - fy) + fxy;
  t.weight[1] = fx - fxy;
  t.weight[2] = fxy;
  t.weight[3] = fy - fxy;
  return t;
}

// The running sums over the eight weighted samples, left to right: the
// alpha total and sum (w*c)*alpha per colour.
struct Sums {
  Doubles total, weighted[3];
};

inline void Add(Sums& s, Ints sample, Doubles w, bool first) {
  const Doubles alpha = Field(sample, 24);
  const Doubles aw = alpha * w;
  s.total = first ? aw : s.total + aw;
  for (int c = 0; c < 3; ++c) {
    const Doubles wca = (w * Field(sample, 16 - 8 * c)) * alpha;
    s.weighted[c] = first ? wca : s.weighted[c] + wca;
  }
}

// sum w*c of one colour over the eight samples, left to right: only needed
// where the alpha total is 0.
inline Doubles PlainSum(const Tap& t1, const Tap& t2, int shift) {
  Doubles sum = t1.weight[0] * Field(t1.sample[0], shift);
  for (int n = 1; n < 4; ++n) sum = sum + t1.weight[n] * Field(t1.sample[n], shift);
  for (int n = 0; n < 4; ++n) sum = sum + t2.weight[n] * Field(t2.sample[n], shift);
  return sum;
}

}  // namespace

void KESSROND_SIMD_NAME(RotBlurSBlock)(const RotBlurSPass& p, const PackedPixel* in,
                                       PackedPixel* out, std::int32_t begin, std::int32_t end) {
  const Doubles cx(p.cx), cy(p.cy), c1(p.c1), s1(p.s1), c2(p.c2), s2(p.s2);
  const Doubles half(0.5), zero(0.0);
  const Ints width(p.width), xmax(p.width - 1), ymax(p.height - 1);
  for (const RowRun run : RowRuns(p.width, begin, end)) {
    const Doubles dy(static_cast<double>(run.y) - p.cy);
    const Doubles s1dy = s1 * dy, c1dy = c1 * dy, s2dy = s2 * dy, c2dy = c2 * dy;
    for (std::int32_t k = 0; k < run.count; k += kLanes) {
      const Doubles dx = Columns(run.x + k) - cx;
      // (c*dx + s*dy) + cx and (c*dy - s*dx) + cy, per tap.
      const Doubles u1 = (c1 * dx + s1dy) + cx, v1 = (c1dy - s1 * dx) + cy;
      const Doubles u2 = (c2 * dx + s2dy) + cx, v2 = (c2dy - s2 * dx) + cy;
      const Tap t1 = Bilinear(in, u1, v1, width, xmax, ymax);
      const Tap t2 = Bilinear(in, u2, v2, width, xmax, ymax);
      Sums s;
      for (int n = 0; n < 4; ++n) Add(s, t1.sample[n], t1.weight[n], n == 0);
      for (int n = 0; n < 4; ++n) Add(s, t2.sample[n], t2.weight[n], false);
      // Where the total is 0 (either zero): alpha 0 and half the plain sums;
      // elsewhere (NaN included) alpha 0.5 * total and the weighted sums
      // over the total.
      const auto none = Equal(s.total, zero);
      const Doubles alpha = Blend(half * s.total, zero, none);
      const bool anyNone = Any(none);
      Ints field[3];
      for (int c = 0; c < 3; ++c) {
        Doubles v = s.weighted[c] / s.total;
        if (anyNone) v = Blend(v, half * PlainSum(t1, t2, 16 - 8 * c), none);
        field[c] = TruncatedFields(v);
      }
      StorePartial(out + run.index + k,
                   PackFields(TruncatedFields(alpha), field[0], field[1], field[2]), run.count - k);
    }
  }
}

}  // namespace kessrond::fast

KESSROND_SIMD_END
