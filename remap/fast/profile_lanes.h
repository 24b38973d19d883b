// Lane pieces of the remap kernels over the vector layer included before
// this header (common/simd/sse2.h, avx2.h or avx512.h): the segment profile
// of kLanes positions, each lane doing exactly the integer and double
// operations of SegmentProfile (remap/segment_profile.cpp), so it gives the
// same values bit for bit; and the nearest-sample fetch of kLanes source positions.
#pragma once

#include <cmath>

#include "common/simd/level.h"

KESSROND_SIMD_BEGIN

namespace kessrond::fast {
namespace {

// The per-call parts of the profile.
struct ProfileLanes {
  Ints seedTerm;  // 12 * (seed * seed), wrapped to 32 bits
  double curve;
  double d;  // 1 - |curve|
  Doubles u, oneMinusU, onePlusBeta, oneMinusBeta;
};

inline ProfileLanes MakeProfileLanes(std::int32_t seed, double uniformity, double curve,
                                     double balance) {
  const std::uint32_t us = static_cast<std::uint32_t>(seed);
  ProfileLanes l;
  l.seedTerm = Ints(static_cast<std::int32_t>(12u * (us * us)));
  l.curve = curve;
  l.d = 1 - std::fabs(curve);
  l.u = Doubles(uniformity);
  l.oneMinusU = Doubles(1 - uniformity);
  l.onePlusBeta = Doubles(1 + balance);
  l.oneMinusBeta = Doubles(1 - balance);
  return l;
}

// floor(v / 1000) as (v * 33555) >> 25, exact for every draw v < 2^15.
constexpr bool ThousandthsExact() {
  for (std::uint32_t v = 0; v < 32768u; ++v)
    if ((v * 33555u) >> 25 != v / 1000u) return false;
  return true;
}
static_assert(ThousandthsExact(), "the division by 1000 of a 15-bit draw");

// SegmentRandom(seed, n) of kLanes segment numbers.
inline Doubles Draws(const ProfileLanes& l, Ints n) {
  const Ints multiplier = Blend(Ints(-1135), Ints(32541), Greater(n, Ints(0)));
  const Ints hash = MulLo(MulLo(MulLo(n, n), n), multiplier);
  const Ints state = MulLo(l.seedTerm + hash, Ints(214013)) + Ints(2531011);
  const Ints v = ShiftRight(state, 16) & Ints(0x7FFF);
  const Ints rest = v - MulLo(ShiftRight(MulLo(v, Ints(33555)), 25), Ints(1000));
  return ToDouble(rest) * Doubles(0.001);
}

inline Doubles Transition(const ProfileLanes& l, Doubles t) {
  if (l.curve == 0) return t;
  const Doubles one(1.0), two(2.0), half(0.5);
  const Doubles sigma = Blend(Doubles(-1.0), one, Greater(t, half));
  const Doubles f = Abs(t * two - one);
  const Doubles d(l.d);
  const Doubles linear = (f * two) / (d + one);
  const Doubles fm1 = f - one;
  const Doubles curved = one - (fm1 * fm1) / (one - d * d);
  const Doubles g = Blend(curved, linear, Less(f, d));
  if (l.curve > 0) return half * (g * sigma + one);
  return half * ((two * f - g) * sigma + one);
}

// The segment numbers o and m of the two nodes of segment k with a period
// of 1 or more: k rem period and (k + 1, wrapped) rem period. Where every k
// lies in 0 .. period - 1 (the radial hard blur's positions do, all but the
// last ray) that is k and k + 1 with period taken to 0; any other k is
// divided lane by lane.
inline void PeriodNodes(Ints k, std::int32_t period, Ints& o, Ints& m) {
  const Ints p(period);
  const Ints next = k + Ints(1);
  if (All(AndNot(Greater(Ints(0), k), Greater(p, k)))) {
    o = k;
    m = AndNot(Equal(next, p), next);
    return;
  }
  alignas(64) std::int32_t ks[kLanes], os[kLanes], ms[kLanes];
  Store(ks, k);
  for (int n = 0; n < kLanes; ++n) {
    os[n] = ks[n] % period;
    ms[n] = static_cast<std::int32_t>(static_cast<std::uint32_t>(ks[n]) + 1u) % period;
  }
  o = LoadInts(os);
  m = LoadInts(ms);
}

// SegmentProfile(period, seed, position, uniformity, curve, balance); a
// period of 0 or below never repeats.
inline Doubles Profiles(const ProfileLanes& l, Doubles position, std::int32_t period = -1) {
  const Ints k = FloorToInt(position);
  const Doubles t = position - ToDouble(k);
  Ints o = k, m = k + Ints(1);  // k + 1 wraps
  if (period >= 1) PeriodNodes(k, period, o, m);
  const Doubles a = Draws(l, o), b = Draws(l, m);
  const Doubles tt = Transition(l, t);
  const Doubles one(1.0), half(0.5);
  const Doubles oneMinusTt = one - tt;
  // o even: negative node at the start, positive at the end.
  const Doubles pe = Negate((one - a) * l.oneMinusU) - l.u;
  const Doubles qe = b * l.oneMinusU + l.u;
  const Doubles even = half * ((qe * l.onePlusBeta) * tt + (l.oneMinusBeta * pe) * oneMinusTt);
  // o odd: positive node at the start, negative at the end.
  const Doubles po = l.oneMinusU * a + l.u;
  const Doubles qo = Negate(l.oneMinusU * (one - b)) - l.u;
  const Doubles odd = half * ((l.oneMinusBeta * qo) * tt + (po * l.onePlusBeta) * oneMinusTt);
  return Blend(even, odd, WideMask(Equal(o & Ints(1), Ints(1))));
}

// destination[n] = source[sy * width + sx] of lane n for n < count (at
// most kLanes), where the truncated (sx, sy) lies in the image; 0
// elsewhere. Without a branch per lane: a lane outside reads pixel 0 (the
// image has one) and writes 0.
inline void FetchNearest(const PackedPixel* source, std::int32_t width, std::int32_t height,
                         Doubles sxd, Doubles syd, PackedPixel* destination, std::int32_t count) {
  const Ints sx = Trunc(sxd), sy = Trunc(syd), before(-1);
  const Ints inside = (Greater(sx, before) & Greater(Ints(width), sx)) &
                      (Greater(sy, before) & Greater(Ints(height), sy));
  const Ints at = inside & (MulLo(sy, Ints(width)) + sx);
  StorePartial(destination, Gather(source, at) & inside, count);
}

}  // namespace
}  // namespace kessrond::fast

KESSROND_SIMD_END
