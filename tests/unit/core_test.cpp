// Exact values of the shared conversions and of the nearest-sample blur's
// sample count and combine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/convert.h"
#include "common/image_size.h"
#include "smooth/passes.h"

namespace kessrond {
namespace {

// The two ends of the range differ: 2147483647.9 still truncates to a valid result, while
// -2147483648.0, which a 32-bit integer can hold, is expected as kInvalidInt.
TEST(TruncToInt, TowardZeroOrTheInvalidValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {-0.0, 0},
      {0.9999999999999999, 0},
      {2147483647.0, 2147483647},
      {2147483647.9, 2147483647},
      {2147483648.0, kInvalidInt},
      {-2147483648.0, kInvalidInt},
      {-2147483648.9, kInvalidInt},
      {-2147483649.0, kInvalidInt},
      {1e300, kInvalidInt},
      {-1e300, kInvalidInt},
      {inf, kInvalidInt},
      {-inf, kInvalidInt},
      {std::nan(""), kInvalidInt},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncToInt(c.in), c.out) << c.in;
}

// One zero or exactly one negative side counts as empty, 0. Two negative sides give -1, though -9
// times -7 is a positive 63. The largest count accepted is 536870911: 32768 x 16384 is one pixel
// more and gives -1, as does 65536 x 65536, whose product would wrap to 0 in 32 bits.
TEST(CheckedPixelCount, EmptyOrUntouchable) {
  const struct {
    std::int32_t w, h, n;
  } cases[] = {
      {9, 7, 63},
      {0, 7, 0},
      {9, 0, 0},
      {-1, 7, 0},
      {9, -7, 0},
      {-9, -7, -1},
      {kInvalidInt, kInvalidInt, -1},
      {32767, 16384, 32767 * 16384},
      {32768, 16384, -1},
      {65536, 65536, -1},
      {2147483647, 2147483647, -1},
      {1, 536870911, 536870911},
      {1, 536870912, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckedPixelCount(c.w, c.h), c.n) << c.w << "x" << c.h;
}

// In these rows each unit of step, of either sign, halves the count: 64 becomes 16 at step 2 or
// -2, and 2 becomes 0 at step 3.
TEST(RotBlurL, SampleCounts) {
  const struct {
    std::int32_t w, h;
    double angle, step;
    std::int32_t n;
  } cases[] = {
      {100, 80, 30, 0, 64},  {100, 80, 1, 0, 2},
      {100, 80, 1, 3, 0},    {100, 80, 30, 2, 16},
      {100, 80, 30, -2, 16}, {100, 80, -30, 0, kInvalidInt},
      {100, 80, 0, 0, 0},    {100, 80, 1e30, 0, kInvalidInt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RotBlurLSampleCount(c.w, c.h, c.angle, 0, 0, c.step), c.n)
        << c.angle << " " << c.step;
  // NaN in the fourth argument, held at 0 in the table, must also reach the result as kInvalidInt.
  EXPECT_EQ(RotBlurLSampleCount(9, 7, 45, std::nan(""), 0, 0), kInvalidInt);
}

// Alpha is the top byte and its mean rounds down, so 255 and 0 give 127. Two clear pixels have
// weights that sum to 0, hence the separate plain mean.
TEST(RotBlurL, AlphaWeightedMean) {
  const struct {
    PackedPixel p, q, out;
  } cases[] = {
      {0xFF0000C8, 0x00000064, 0x7F0000C8},  // opaque with clear: own colour, alpha 127
      {0x00000064, 0xFF0000C8, 0x7F0000C8},  // whichever tap is the clear one
      {0x6400000A, 0x320000FA, 0x4B00005A},  // alphas 100 and 50: 13500 / 150
      {0x00102030, 0x00304050, 0x00203040},  // both clear: plain mean
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(AlphaWeightedMean(c.p, c.q), c.out);
}

}  // namespace
}  // namespace kessrond
