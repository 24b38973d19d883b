// The segment profile: node values drawn from a one-step linear congruential
// generator seeded from the segment number and the seed, alternating in
// sign, joined by linear or shaped transitions.
#include "remap/segment_profile.h"

#include <cmath>

#include "common/convert.h"

namespace kessrond {

double SegmentRandom(std::int32_t seed, std::int32_t n) {
  // All products wrap modulo 2^32; done in unsigned words so nothing
  // overflows a signed type.
  const std::uint32_t un = static_cast<std::uint32_t>(n);
  const std::uint32_t us = static_cast<std::uint32_t>(seed);
  const std::uint32_t multiplier = n > 0 ? 32541u : static_cast<std::uint32_t>(-1135);
  const std::uint32_t hash = un * un * un * multiplier;
  const std::uint32_t start = 12u * (us * us) + hash;
  // The generator lives for this one step only.
  const std::uint32_t state = start * 214013u + 2531011u;
  const std::uint32_t v = (state >> 16) & 0x7FFFu;
  return static_cast<double>(v % 1000u) * 0.001;
}

namespace {

// The place within the segment after shaping by `curve` (0 leaves it as it
// is; positive eases into and out of the nodes, negative the reverse).
double Transition(double t, double curve) {
  if (curve == 0) return t;
  const double sigma = t > 0.5 ? 1.0 : -1.0;
  const double f = std::fabs(t * 2 - 1);
  const double d = 1 - std::fabs(curve);
  double g;
  if (f < d) {
    g = (f * 2) / (d + 1);
  } else {
    g = 1 - ((f - 1) * (f - 1)) / (1 - d * d);
  }
  if (curve > 0) return 0.5 * (g * sigma + 1);
  return 0.5 * ((2 * f - g) * sigma + 1);
}

// The sum k + 1 modulo 2^32.
inline std::int32_t Next(std::int32_t k) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(k) + 1u);
}

}  // namespace

double SegmentProfile(std::int32_t period, std::int32_t seed, double position, double uniformity,
                      double curve, double balance) {
  const std::int32_t k = TruncToInt(std::floor(position));
  const double t = position - k;

  // Remainders keep the sign of the dividend (-1 rem 4 is -1).
  std::int32_t o = k, m = Next(k);
  if (period >= 1) {
    o = k % period;
    m = m % period;
  }

  const double a = SegmentRandom(seed, o);
  const double b = SegmentRandom(seed, m);
  const double tt = Transition(t, curve);
  const double u = uniformity, beta = balance;

  if (o % 2 == 0) {
    // Negative node at the start, positive at the end.
    const double p = -((1 - a) * (1 - u)) - u;
    const double q = b * (1 - u) + u;
    return 0.5 * ((q * (1 + beta)) * tt + ((1 - beta) * p) * (1 - tt));
  }
  // Positive node at the start, negative at the end.
  const double p = (1 - u) * a + u;
  const double q = -((1 - u) * (1 - b)) - u;
  return 0.5 * (((1 - beta) * q) * tt + (p * (1 + beta)) * (1 - tt));
}

}  // namespace kessrond
