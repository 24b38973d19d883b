// Draws and profile values of the segment profile.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "remap/segment_profile.h"

namespace kessrond {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Seed 0, no repetition, random sizes, linear, symmetric.
double Plain(double position) { return SegmentProfile(-1, 0, position, 0, 0, 0); }

TEST(SegmentRandom, Draws) {
  // Exact doubles: the draw is (v mod 1000) * 0.001, not a division.
  const struct {
    std::int32_t seed, n;
    double draw;
  } cases[] = {
      {0, 0, 0.038},
      {0, 1, 0.999},
      {0, 2, 0.96},
      {0, -1, 0.745},
      {0, -2, 0.6900000000000001},  // 690 * 0.001, one bit above 0.69
      {5, 0, 0.018000000000000002},
      {100000, 0, 0.53},  // 12 * seed^2 wraps to 4035883008
      {0, 1000, 0.833},   // the hash wraps to -1967201792
      {3, 7, 0.343},
      {-3, 7, 0.343},
      {INT32_MIN, INT32_MIN, 0.038},  // every product wraps to 0
      {INT32_MAX, INT32_MAX, 0.884},
  };
  for (const auto& c : cases) EXPECT_EQ(SegmentRandom(c.seed, c.n), c.draw) << c.seed << " " << c.n;
  EXPECT_EQ(SegmentRandom(0, -2), 690 * 0.001);
  EXPECT_NE(SegmentRandom(0, -2), 0.69);
}

TEST(SegmentRandom, EveryDrawIsAThousandthStep) {
  for (std::int32_t seed : {0, 1, -7, 65536, INT32_MAX}) {
    for (std::int32_t n = -300; n <= 300; ++n) {
      const double r = SegmentRandom(seed, n);
      ASSERT_GE(r, 0.0);
      ASSERT_LE(r, 0.999);
      const double steps = std::round(r / 0.001);
      ASSERT_EQ(r, steps * 0.001) << seed << " " << n;
    }
  }
}

TEST(SegmentProfile, ValuesOfSeedZero) {
  const struct {
    std::int32_t period;
    double position, u, curve, balance, value;
  } cases[] = {
      {-1, 0.25, 0, 0, 0, -0.235875},
      {-1, 0, 0, 0, 0, -0.481},
      {-1, 1, 0, 0, 0, 0.4995},
      {-1, -0.5, 0, 0, 0, -0.05425},  // k = -1, o = -1 (odd), m = 0
      {4, -0.5, 0, 0, 0, -0.05425},   // -1 rem 4 = -1
      {0, -0.5, 0, 0, 0, -0.05425},
      {4, 3.5, 0, 0, 0, -0.14475},  // o = 3, m = 0
      {1, 0.25, 0, 0, 0, -0.356},
      {1, 1.25, 0, 0, 0, -0.356},
      {3, 3, 0, 0, 0, -0.481},
      {-1, 0.25, 0, 0, 0.5, 0.0069375},
      {-1, 0.25, 0, 0.5, 0, -0.31758333333333333},
      {-1, 0.25, 0, -0.5, 0, -0.15416666666666667},
      // Uniformity 1: the triangle wave, whatever the seed.
      {-1, 0, 1, 0, 0, -0.5},
      {-1, 0.25, 1, 0, 0, -0.25},
      {-1, 0.5, 1, 0, 0, 0},
      {-1, 1, 1, 0, 0, 0.5},
      {-1, 1.25, 1, 0, 0, 0.25},
      {-1, 2, 1, 0, 0, -0.5},
      // Balance 1 flattens the negative nodes, -1 the positive ones.
      {-1, 0, 1, 0, 1, 0},
      {-1, 1, 1, 0, -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(SegmentProfile(c.period, 0, c.position, c.u, c.curve, c.balance), c.value, 1e-15)
        << "period " << c.period << " position " << c.position << " u " << c.u << " curve "
        << c.curve << " balance " << c.balance;
  }
}

TEST(SegmentProfile, ContinuityAndJumps) {
  const double below3 = std::nextafter(3.0, 0.0), below1 = std::nextafter(1.0, 0.0);
  EXPECT_NEAR(Plain(below1), 0.4995, 1e-12);
  // An odd period jumps at its wrap; no period and an even one do not.
  EXPECT_NEAR(SegmentProfile(3, 0, below3, 0, 0, 0), 0.019, 1e-12);
  EXPECT_NEAR(SegmentProfile(3, 0, 3, 0, 0, 0), -0.481, 1e-15);
  for (std::int32_t period : {-1, 0, 4}) {
    for (double node = -6; node <= 6; node += 1) {
      const double before = SegmentProfile(period, 9, std::nextafter(node, -kInf), 0.2, 0.3, 0.1);
      const double at = SegmentProfile(period, 9, node, 0.2, 0.3, 0.1);
      EXPECT_NEAR(before, at, 1e-12) << "period " << period << " node " << node;
    }
  }
  // A position a rounding error below 0 is segment -1 at t = 1: its end node.
  EXPECT_EQ(Plain(-1e-17), Plain(0));
}

TEST(SegmentProfile, SeedSignAndIndependence) {
  for (double p : {-3.7, -0.2, 0.0, 0.6, 5.25, 17.9}) {
    EXPECT_EQ(SegmentProfile(-1, 3, p, 0.1, 0.4, 0.2), SegmentProfile(-1, -3, p, 0.1, 0.4, 0.2));
    EXPECT_EQ(SegmentProfile(-1, 3, p, 1, 0.4, 0.2), SegmentProfile(-1, 12345, p, 1, 0.4, 0.2));
  }
  EXPECT_NE(Plain(0.25), SegmentProfile(-1, 1, 0.25, 0, 0, 0));
}

// With uniformity 1 and balance 0, segment 0 gives t' - 0.5 directly.
double Shaped(double t, double curve) { return SegmentProfile(-1, 0, t, 1, curve, 0) + 0.5; }

TEST(SegmentProfile, TransitionShapes) {
  const struct {
    double t, curve, shaped;
  } cases[] = {
      {0.25, 0.5, 1.0 / 6}, {0.25, -0.5, 1.0 / 3}, {0.25, 1, 0.125},
      {0.75, 1, 0.875},                         // 2t^2 and 1 - 2(1-t)^2
      {0.25, -1, 0.375},    {0.75, -1, 0.625},  // 2t - 2t^2 and 2t^2 - 2t + 1
      {0.45, 1.5, 0.54},    {0.55, 1.5, 0.46},  // not monotone beyond 1
      {0.5, 3, -1.0 / 6},                       // overshoot beyond 2
      {0.5, 0.3, 0.5},      {0.5, -0.7, 0.5},      {0.5, 1, 0.5},
      {0.5, -1, 0.5},       {0.3, 0.0, 0.3},       {0.3, -0.0, 0.3},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(Shaped(c.t, c.curve), c.shaped, 1e-15) << "t " << c.t << " curve " << c.curve;
  // Curve 0 and -0.0 leave t exactly as it is.
  EXPECT_EQ(Plain(0.3), SegmentProfile(-1, 0, 0.3, 0, -0.0, 0));
  // A negative curve reflects the transition about the straight line.
  for (double t : {0.1, 0.2, 0.35, 0.6, 0.8, 0.95})
    for (double c : {0.2, 0.5, 0.9})
      EXPECT_NEAR(Shaped(t, -c), 2 * t - Shaped(t, c), 1e-15) << t << " " << c;
}

TEST(SegmentProfile, StaysWithinItsBounds) {
  for (double balance : {-1.0, -0.3, 0.0, 0.6, 1.0}) {
    for (double curve : {-1.0, -0.4, 0.0, 0.25, 1.0}) {
      for (double p = -20; p < 20; p += 0.0625) {
        const double v = SegmentProfile(-1, 77, p, 0.3, curve, balance);
        ASSERT_GE(v, -0.5 * (1 - balance) - 1e-15);
        ASSERT_LE(v, 0.5 * (1 + balance) + 1e-15);
      }
    }
  }
}

TEST(SegmentProfile, NonFiniteResults) {
  // Curve +-2: a zero denominator everywhere.
  EXPECT_EQ(SegmentProfile(-1, 0, 0.25, 0, 2, 0), kInf);
  EXPECT_EQ(SegmentProfile(-1, 0, 0.5, 0, 2, 0), kInf);
  EXPECT_EQ(SegmentProfile(-1, 0, 0.75, 0, 2, 0), -kInf);
  EXPECT_TRUE(std::isnan(SegmentProfile(-1, 0, 0, 0, 2, 0)));
  EXPECT_EQ(SegmentProfile(-1, 0, 0.25, 0, -2, 0), -kInf);
  EXPECT_EQ(SegmentProfile(-1, 0, 0.5, 0, -2, 0), -kInf);
  EXPECT_EQ(SegmentProfile(-1, 0, 0.75, 0, -2, 0), kInf);
  EXPECT_TRUE(std::isnan(SegmentProfile(-1, 0, 0, 0, -2, 0)));
  for (double p : {kNaN, kInf, -kInf})
    for (double curve : {0.0, 0.5, -1.0})
      for (std::int32_t period : {-1, 1, 4})
        EXPECT_FALSE(std::isfinite(SegmentProfile(period, 3, p, 0.2, curve, 0.1))) << p;
  EXPECT_TRUE(std::isnan(SegmentProfile(-1, 0, 0.25, kNaN, 0, 0)));
  EXPECT_TRUE(std::isnan(SegmentProfile(-1, 0, 0.25, 0, kNaN, 0)));
  EXPECT_TRUE(std::isnan(SegmentProfile(-1, 0, 0.25, 0, 0, kNaN)));
  // A floor outside the 32-bit range reads segment -2^31, the fraction
  // measured from it: just below -2^31, that segment's linear transition
  // carried on backwards; far away, an infinite value. Segment 2^31 - 1,
  // whose next one wraps to -2^31, stays finite.
  for (std::int32_t period : {-1, 1, 3, INT32_MAX}) {
    const double v0 = SegmentProfile(period, 5, -2147483648.0, 0.2, 0, 0.1);
    const double vHalf = SegmentProfile(period, 5, -2147483647.5, 0.2, 0, 0.1);
    EXPECT_NEAR(SegmentProfile(period, 5, -2147483648.5, 0.2, 0, 0.1), v0 - (vHalf - v0), 1e-12)
        << period;
    EXPECT_TRUE(std::isinf(SegmentProfile(period, INT32_MIN, 1e300, 0, 0.5, 0))) << period;
    EXPECT_TRUE(std::isinf(SegmentProfile(period, INT32_MIN, -1e300, 0, 0.5, 0))) << period;
    EXPECT_TRUE(std::isfinite(SegmentProfile(period, INT32_MIN, 2147483647.5, 0, 0.5, 0)))
        << period;
  }
}

}  // namespace
}  // namespace kessrond
