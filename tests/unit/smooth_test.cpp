// Exact values of the bilinear rotational blur and the radial blur: sample
// counts, factors and the bilinear combine at and beyond the image edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/convert.h"
#include "smooth/multipass.h"
#include "smooth/passes.h"

namespace kessrond {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(TopLeftRadiusEstimate, TopLeftCornerEntersBothMaxima) {
  EXPECT_EQ(TopLeftRadiusEstimate(4.5, 3.5, 9, 7), std::sqrt(65.0));
  // Centre right of and below the middle: the far corner is (0, 0) in both.
  EXPECT_EQ(TopLeftRadiusEstimate(8.0, 6.0, 9, 7), std::sqrt(200.0));
  // Centre at the top-left corner: T = 0, so the other corner distances count.
  EXPECT_EQ(TopLeftRadiusEstimate(0.0, 0.0, 9, 7), std::sqrt(130.0));
}

// 9 x 7, offsets 0: R = sqrt(65). The values are N before 1 is raised to 2.
TEST(RotBlurS, SampleCountsOfTheNineBySeven) {
  const struct {
    double angle, step;
    std::int32_t n;
  } cases[] = {
      {10, 0, 2}, {45, 0, 8},   {90, 0, 16}, {360, 0, 64}, {1, 0, 0},    {10, 1, 1},  {45, 1, 4},
      {90, 1, 8}, {360, 1, 32}, {1, 1, 0},   {10, -1, 1},  {45, -1, 4},  {90, -1, 8}, {360, -1, 32},
      {1, -1, 0}, {10, 2, 0},   {45, 2, 2},  {90, 2, 4},   {360, 2, 16}, {1, 2, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RotBlurSSampleCount(9, 7, c.angle, 0, 0, c.step), c.n) << c.angle << " " << c.step;
}

TEST(RotBlurS, SampleCountsThatEndTheCall) {
  const struct {
    double angle, offsetX, step;
    std::int32_t n;
  } cases[] = {
      {-45, 0, 0, kInvalidInt},  // no logarithm of a negative arc
      {0, 0, 0, 0},              // ln 0 = -inf: 2^-inf = 0
      {kNaN, 0, 0, kInvalidInt},
      {45, kNaN, 0, kInvalidInt},
      {45, 0, kNaN, kInvalidInt},
      {kInf, 0, 0, kInvalidInt},
      {1e300, 0, 0, kInvalidInt},
      {45, 0, kInf, 0},
      {45, 1e12, 0, kInvalidInt},  // 2^k beyond the 32-bit range
      {1, 1e12, 20, 32768},        // ... brought back by the step exponent
  };
  for (const auto& c : cases)
    EXPECT_EQ(RotBlurSSampleCount(9, 7, c.angle, c.offsetX, 0, c.step), c.n)
        << c.angle << " " << c.offsetX << " " << c.step;
}

// The bilinear combine on a 3 x 2 image: columns 0, 1, 2 carry channel 0
// values 10, 20, 30 in row 0 and 40, 50, 60 in row 1, all opaque. Both taps
// at the same position give that position's bilinear value.
TEST(RotBlurS, BilinearTapsAtAndBeyondTheEdges) {
  const PackedPixel img[6] = {0xFF00000A, 0xFF000014, 0xFF00001E,
                              0xFF000028, 0xFF000032, 0xFF00003C};
  const struct {
    double u, v;
    PackedPixel out;
    const char* what;
  } cases[] = {
      {0.0, 0.0, 0xFF00000A, "on pixel (0, 0)"},
      {0.5, 0.0, 0xFF00000F, "half way between columns 0 and 1"},
      {1.0, 0.5, 0xFF000023, "half way between rows 0 and 1"},
      // ix = -1, fx = 0.75: columns 0 and 1 with weights 0.25 and 0.75.
      {-0.25, 0.0, 0xFF000011, "left of the image"},
      {-7.75, 0.0, 0xFF00000C, "far left: still columns 0 and 1"},
      // ix >= W - 1: the last column twice, whatever the fraction.
      {2.75, 0.0, 0xFF00001E, "right of the image"},
      {9.5, 1.0, 0xFF00003C, "far right, bottom row"},
      {1.0, -0.5, 0xFF000023, "above the image: rows 0 and 1 at one half"},
      {1.0, 4.25, 0xFF000032, "below the image: the last row twice"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RotBlurSCombine(img, 3, 2, c.u, c.v, c.u, c.v), c.out) << c.what;
}

TEST(RotBlurS, CombineWeightsByAlpha) {
  const PackedPixel opaque = 0xFF0000C8, clear = 0x00000064;
  const PackedPixel two[2] = {opaque, clear};
  // One tap on each pixel: own colour of the opaque one, alpha 127.
  EXPECT_EQ(RotBlurSCombine(two, 2, 1, 0, 0, 1, 0), 0x7F0000C8u);
  EXPECT_EQ(RotBlurSCombine(two, 2, 1, 1, 0, 0, 0), 0x7F0000C8u);
  // Both clear: half the sum of the weighted colours, alpha 0.
  const PackedPixel clear2[2] = {0x00102030, 0x00304050};
  EXPECT_EQ(RotBlurSCombine(clear2, 2, 1, 0, 0, 1, 0), 0x00203040u);
  EXPECT_EQ(RotBlurSCombine(clear2, 2, 1, 0.5, 0, 0.5, 0), 0x00203040u);
}

TEST(RotBlurS, OnePixelWide) {
  const PackedPixel column[3] = {0xFF000000, 0xFF000064, 0xFF0000C8};
  // x0 = x1 = 0 for every tap; only the rows are interpolated.
  EXPECT_EQ(RotBlurSCombine(column, 1, 3, 0.75, 1.5, -3.25, 1.5), 0xFF000096u);
  EXPECT_EQ(RotBlurSCombine(column, 1, 3, 1e6, 0, -1e6, 0), 0xFF000000u);
}

TEST(RotBlurS, PositionsBeyondTheIntegerRange) {
  // The floor converts to -2^31: column or row 0 is read, and the weights
  // are then huge or not numbers. Every field is clamped on its own (here
  // to 0: alpha and colours come out negative or not a number) and none
  // spills into its neighbour.
  const PackedPixel img[4] = {0xFF102030, 0xFF405060, 0x80708090, 0x00A0B0C0};
  for (const double u : {3e9, -3e9, 1e300, kInf, -kInf, kNaN})
    EXPECT_EQ(RotBlurSCombine(img, 2, 2, u, 0.0, 0.0, u), 0u) << u;
  EXPECT_EQ(RotBlurSCombine(img, 2, 2, kNaN, kNaN, kNaN, kNaN), 0u);
}

// 9 x 7, offsets 0, zoomBias 0: R = sqrt(65). N before 1 is raised to 2.
TEST(RadBlur, SampleCountsOfTheNineBySeven) {
  const struct {
    double amount;
    std::int32_t n;
  } cases[] = {
      {10, 1}, {50, 8}, {100, 16}, {300, 32}, {5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RadBlurSampleCount(9, 7, c.amount, 0, 0, 0), c.n) << c.amount;
}

TEST(RadBlur, Factors) {
  const struct {
    double amount, bias, s, q;
    std::int32_t sign;
  } cases[] = {
      {50, 0, 0.75, 1.25, 1},  {100, 0, 0.5, 1.5, 1},   {300, 0, 0.5, 2.5, -1},
      {200, 0, 0.0, 2.0, 1},   {100, 1, 0.0, 1.0, 1},   {100, -1, 1.0, 2.0, 1},
      {-50, 0, 1.25, 0.75, 1}, {-300, 0, 2.5, -0.5, 1},
  };
  for (const auto& c : cases) {
    const RadBlurFactors f = RadBlurFactorsOf(c.amount, c.bias);
    EXPECT_EQ(f.s, c.s) << c.amount << " " << c.bias;
    EXPECT_EQ(f.q, c.q) << c.amount << " " << c.bias;
    EXPECT_EQ(f.sign, c.sign) << c.amount << " " << c.bias;
  }
  const RadBlurFactors nan = RadBlurFactorsOf(50, kNaN);
  EXPECT_TRUE(std::isnan(nan.s));
  EXPECT_EQ(nan.sign, 1);
}

TEST(RadBlur, SampleCountsThatEndTheCall) {
  const struct {
    double amount, offsetX, bias;
    std::int32_t n;
  } cases[] = {
      {-300, 0, 0, 0},  // q = -0.5: no square root, no weight
      {100, 0, 4, 0},   // q = -0.5 as well
      {50, 0, kNaN, 0},
      {kNaN, 0, 0, 0},
      {50, kNaN, 0, 0},
      {kInf, 0, 0, 0},
      {-kInf, 0, 0, 0},
      {50, 0, kInf, 0},
      {50, 0, -kInf, 0},
      {50, kInf, 0, 0},
      {1e300, 0, 0, kInvalidInt},
      {50, 1e12, 0, kInvalidInt},  // 2^k beyond the 32-bit range
      {1e-300, 0, 0, 0},           // streak of no length
  };
  for (const auto& c : cases)
    EXPECT_EQ(RadBlurSampleCount(9, 7, c.amount, c.offsetX, 0, c.bias), c.n)
        << c.amount << " " << c.offsetX << " " << c.bias;
}

}  // namespace
}  // namespace kessrond
