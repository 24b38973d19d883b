// The vectorised kernels against the reference ones, bit for bit, at every
// kernel level this processor has: random images (opaque, transparent and
// mixed alpha) and random parameters, odd sizes and thread counts that cut
// rows in the middle, and the values that lead to clamped or invalid taps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/kernel_level.h"
#include "common/parallel.h"
#include "remap/remap.h"
#include "smooth/bands.h"
#include "smooth/fast/smooth_fast.h"
#include "smooth/passes.h"
#include "smooth/smooth.h"

namespace kessrond {
namespace {

// Restores the best level and the default thread count after each test.
class FastKernels : public ::testing::Test {
 protected:
  void TearDown() override {
    SetKernelLevel(BestKernelLevel());
    SetMaxThreads(0);
  }
  static std::vector<KernelLevel> FastLevels() {
    std::vector<KernelLevel> levels;
    for (int l = 1; l <= static_cast<int>(BestKernelLevel()); ++l)
      levels.push_back(static_cast<KernelLevel>(l));
    return levels;
  }
};

// Pixels with alpha drawn from a mix of 0, 255 and anything, so the
// transparent and the weighted combine both occur, next to each other.
std::vector<PackedPixel> RandomImage(std::mt19937& rng, std::int32_t n) {
  std::vector<PackedPixel> image(static_cast<std::size_t>(n));
  const int style = static_cast<int>(rng() % 4);
  for (auto& p : image) {
    std::uint32_t alpha = rng() & 0xFF;
    const std::uint32_t pick = rng() % 8;
    if (style == 1 || (style == 3 && pick < 3)) alpha = 0;
    if (style == 2 || (style == 3 && pick >= 6)) alpha = 255;
    p = (alpha << 24) | (rng() & 0xFFFFFFu);
  }
  return image;
}

TEST(KernelLevel, SetIsClampedToTheProcessor) {
  EXPECT_EQ(SetKernelLevel(KernelLevel::kReference), KernelLevel::kReference);
  EXPECT_EQ(ActiveKernelLevel(), KernelLevel::kReference);
  EXPECT_EQ(SetKernelLevel(KernelLevel::kAvx512), BestKernelLevel());
  EXPECT_EQ(ActiveKernelLevel(), BestKernelLevel());
  EXPECT_EQ(SetKernelLevel(KernelLevel::kAvx2), std::min(KernelLevel::kAvx2, BestKernelLevel()));
#if defined(__x86_64__)
  EXPECT_GE(BestKernelLevel(), KernelLevel::kSse2);  // the x86-64 baseline
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  // The portable vectors run on every processor of both kinds, so the
  // tests below run them too.
  EXPECT_EQ(SetKernelLevel(KernelLevel::kPortable), KernelLevel::kPortable);
  EXPECT_STREQ(KernelLevelName(ActiveKernelLevel()), "portable");
#endif
#if defined(__aarch64__)
  EXPECT_EQ(BestKernelLevel(), KernelLevel::kPortable);
  EXPECT_EQ(SetKernelLevel(KernelLevel::kSse2), KernelLevel::kPortable);
#endif
}

// The tests below run every level up to the best; a processor without
// AVX-512 leaves that level out, and this test says so.
TEST(KernelLevel, Avx512RunsWhereTheProcessorHasIt) {
  if (BestKernelLevel() < KernelLevel::kAvx512) {
    GTEST_SKIP() << "the processor or the operating system lacks AVX-512 (F, DQ, BW, VL and the "
                    "ZMM state): the avx512 kernels are not tested here";
  }
  EXPECT_STREQ(KernelLevelName(BestKernelLevel()), "avx512");
}

// Every floor(n / d) that the combine forms (0 <= n <= 255 d, d = 1..510,
// both alphas 0 giving d = 2), as the vector code forms it: a correctly
// rounded single-precision quotient, truncated.
TEST(CombineQuotient, SinglePrecisionQuotientIsTheIntegerFloor) {
  std::int64_t wrong = 0;
  for (std::int32_t d = 1; d <= 510; ++d) {
    const volatile float fd = static_cast<float>(d);
    for (std::int32_t n = 0; n <= 255 * d; ++n) {
      const float q = static_cast<float>(n) / fd;
      if (static_cast<std::int32_t>(q) != n / d) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The combine itself for every pair of alphas and every colour of the first
// pixel, against three partner colours (0, 255 and a spread one).
TEST_F(FastKernels, CombineMatchesForEveryAlphaPair) {
  const std::int32_t n = 256 * 256 * 256;
  std::vector<PackedPixel> p(n), q(n), want(n), got(n);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t ap = i >> 16, aq = (i >> 8) & 0xFF, c = i & 0xFF;
    p[i] = (ap << 24) | (c << 16) | (c << 8) | c;
    q[i] = (aq << 24) | (0u << 16) | (255u << 8) | ((c * 37 + aq * 11) & 0xFF);
  }
  AlphaWeightedMeanBatch(KernelLevel::kReference, p.data(), q.data(), want.data(), n);
  // Odd counts run the partial tail as well.
  for (KernelLevel level : FastLevels()) {
    for (std::int32_t count : {n, 23, 7, 1}) {
      std::fill(got.begin(), got.end(), 0xDEADBEEFu);
      AlphaWeightedMeanBatch(level, p.data(), q.data(), got.data(), count);
      std::int32_t first = -1;
      for (std::int32_t i = 0; i < count && first < 0; ++i)
        if (got[i] != want[i]) first = i;
      EXPECT_EQ(first, -1) << KernelLevelName(level) << " count " << count << " pixels " << std::hex
                           << p[first < 0 ? 0 : first] << " " << q[first < 0 ? 0 : first];
      if (count < n) {
        EXPECT_EQ(got[count], 0xDEADBEEFu);
      }
    }
  }
}

struct BlurCase {
  std::int32_t width, height;
  double amount, offsetX, offsetY, bias, step;
  int threads;  // 0: the default
  std::string Describe() const {
    std::ostringstream s;
    s << width << "x" << height << " amount " << amount << " offsets " << offsetX << "," << offsetY
      << " bias " << bias << " step " << step << " threads " << threads;
    return s.str();
  }
};

std::vector<BlurCase> RandomCases(std::mt19937& rng, int count, double maxAmount) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<BlurCase> cases;
  const int threadChoices[] = {0, 1, 3, 7};
  for (int k = 0; k < count; ++k) {
    BlurCase c;
    c.width = 1 + static_cast<std::int32_t>(rng() % 70);
    c.height = 1 + static_cast<std::int32_t>(rng() % 50);
    c.amount = unit(rng) * maxAmount;
    c.offsetX = (unit(rng) - 0.5) * c.width * (k % 5 == 0 ? 4.0 : 1.0);
    c.offsetY = (unit(rng) - 0.5) * c.height * (k % 7 == 0 ? 4.0 : 1.0);
    c.bias = (unit(rng) - 0.5) * 300.0;
    c.step = (unit(rng) - 0.5) * 4.0;
    c.threads = threadChoices[rng() % 4];
    cases.push_back(c);
  }
  return cases;
}

// Taps beyond the 32-bit range, NaN and infinite values, one-pixel rows and
// columns, and a centre far off the image.
std::vector<BlurCase> SpecialCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {64, 48, 30, 0, 0, 0, 0, 0},       {1, 40, 90, 0, 0, 0, 0, 3},
      {40, 1, 90, 0, 0, 0, 0, 3},        {33, 17, 360, 0.5, -0.5, 100, 0, 7},
      {33, 17, 720, 0, 0, -100, 0, 2},   {50, 30, 45, 1e12, 0, 0, 0, 0},
      {50, 30, 45, 3e9, -3e9, 50, 0, 0}, {50, 30, 45, 0, 0, nan, 0, 0},
      {50, 30, 45, 0, 0, inf, 0, 0},     {50, 30, 45, 0, 0, 1e300, 0, 0},
      {50, 30, 1e6, 0, 0, 0, 8, 0},      {7, 5, 30, 2e9, 2e9, 0, -10, 1},
  };
}

using Blur = std::function<void(PackedPixel*, const BlurCase&)>;

void ExpectSameAtEveryLevel(const char* name, const std::vector<BlurCase>& cases, std::mt19937& rng,
                            const Blur& filter) {
  for (const BlurCase& c : cases) {
    const std::vector<PackedPixel> image = RandomImage(rng, c.width * c.height);
    SetMaxThreads(c.threads > 0 ? c.threads : 0);
    SetKernelLevel(KernelLevel::kReference);
    std::vector<PackedPixel> want = image;
    filter(want.data(), c);
    for (int l = 1; l <= static_cast<int>(BestKernelLevel()); ++l) {
      const KernelLevel level = SetKernelLevel(static_cast<KernelLevel>(l));
      std::vector<PackedPixel> got = image;
      filter(got.data(), c);
      std::size_t first = 0;
      while (first < got.size() && got[first] == want[first]) ++first;
      ASSERT_EQ(first, got.size()) << name << " " << KernelLevelName(level) << " " << c.Describe()
                                   << ": first difference at pixel " << first;
    }
  }
}

void RotL(PackedPixel* image, const BlurCase& c) {
  EXPECT_TRUE(RotBlurL(image, c.width, c.height, c.amount, c.offsetX, c.offsetY, c.bias, c.step));
}
void RotS(PackedPixel* image, const BlurCase& c) {
  EXPECT_TRUE(RotBlurS(image, c.width, c.height, c.amount, c.offsetX, c.offsetY, c.bias, c.step));
}
// The bias column serves as the zoom bias, scaled to -1.5..1.5 for the
// random cases so that both signs of the first factor occur.
void Rad(PackedPixel* image, const BlurCase& c) {
  const double zoomBias =
      std::isfinite(c.bias) && std::fabs(c.bias) <= 150 ? c.bias / 100.0 : c.bias;
  EXPECT_TRUE(RadBlur(image, c.width, c.height, c.amount, c.offsetX, c.offsetY, zoomBias));
}

TEST_F(FastKernels, RotBlurLMatchesTheReference) {
  std::mt19937 rng(20261222);
  ExpectSameAtEveryLevel("RotBlurL", SpecialCases(), rng, RotL);
  ExpectSameAtEveryLevel("RotBlurL", RandomCases(rng, 150, 400.0), rng, RotL);
}

TEST_F(FastKernels, RotBlurSMatchesTheReference) {
  std::mt19937 rng(7001);
  ExpectSameAtEveryLevel("RotBlurS", SpecialCases(), rng, RotS);
  ExpectSameAtEveryLevel("RotBlurS", RandomCases(rng, 150, 400.0), rng, RotS);
}

TEST_F(FastKernels, RadBlurMatchesTheReference) {
  std::mt19937 rng(7002);
  std::vector<BlurCase> cases = SpecialCases();
  // Amounts past 200 make the first factor negative (mirrored taps).
  for (BlurCase c : RandomCases(rng, 150, 500.0)) {
    if (rng() % 4 == 0) c.amount = -c.amount;
    cases.push_back(c);
  }
  ExpectSameAtEveryLevel("RadBlur", cases, rng, Rad);
}

// Passes fused over bands of rows write the words of the passes run one at
// a time over the whole image, at every level, on one thread and several,
// with bands of one row and more and chunks of one band and of many: centres
// inside, on the edge of and far outside the image, biases of +-100, odd
// sizes, values that defeat a bound on the reach, and the early outs.
std::vector<BlurCase> BandCases(std::mt19937& rng) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<BlurCase> cases = {
      {37, 29, 30, 0, 0, 0, 0, 0},      {37, 29, 90, 0.5, -0.5, 100, 0, 3},
      {37, 29, 90, 0, 0, -100, 0, 1},   {41, 23, 45, -20.5, -11.5, 0, 0, 3},
      {41, 23, 60, 20.5, 0, 50, 0, 0},  {41, 23, 45, 0, 11.5, -100, 0, 7},
      {41, 23, 45, 500, -300, 0, 0, 3}, {41, 23, 45, 1e12, 0, 0, 0, 1},
      {41, 23, 45, 0, 0, nan, 0, 3},    {41, 23, 45, inf, 0, 0, 0, 3},
      {41, 23, 45, 0, 0, 1e300, 0, 1},  {41, 23, 0, 0, 0, 0, 0, 3},
      {41, 23, 0.5, 0, 0, 0, 0, 3},     {41, 23, -45, 0, 0, 0, 0, 3},
      {1, 40, 90, 0, 0, 0, 0, 3},       {40, 1, 90, 0, 0, 0, 0, 3},
      {64, 48, 30, 0, 0, 0, -1, 0},     {63, 47, 720, 3, 2, -100, 0, 7},
      {63, 47, 30, 0, 0, 100, 2, 1},    {63, 47, 200, 0, 0, 0, 0, 3},
      {63, 47, 300, 0, 0, 0, 0, 3},     {63, 47, -50, 0, 0, 100, 0, 3},
  };
  for (BlurCase c : RandomCases(rng, 24, 400.0)) cases.push_back(c);
  return cases;
}

void ExpectFusedSameAsUnfused(const char* name, const std::vector<BlurCase>& cases,
                              std::mt19937& rng, const Blur& filter) {
  for (const BlurCase& c : cases) {
    const std::vector<PackedPixel> image = RandomImage(rng, c.width * c.height);
    SetMaxThreads(c.threads > 0 ? c.threads : 0);
    SetKernelLevel(KernelLevel::kReference);
    const std::int32_t automatic = SetFusedBandRows(-1);
    std::vector<PackedPixel> want = image;
    filter(want.data(), c);
    for (int l = 0; l <= static_cast<int>(BestKernelLevel()); ++l) {
      const KernelLevel level = SetKernelLevel(static_cast<KernelLevel>(l));
      for (std::int32_t rows : {1, 2, 5, 0}) {
        for (std::int32_t chunk : {1, 4096}) {
          SetFusedBandRows(rows);
          const std::int32_t chunkBefore = SetChunkPixels(chunk);
          std::vector<PackedPixel> got = image;
          filter(got.data(), c);
          SetChunkPixels(chunkBefore);
          std::size_t first = 0;
          while (first < got.size() && got[first] == want[first]) ++first;
          ASSERT_EQ(first, got.size()) << name << " " << KernelLevelName(level) << " bands of "
                                       << rows << " rows, chunks of " << chunk << " pixels, "
                                       << c.Describe() << ": first difference at pixel " << first;
        }
      }
    }
    SetFusedBandRows(automatic);
  }
}

TEST_F(FastKernels, FusedBandsMatchOnePassAtATime) {
  std::mt19937 rng(36);
  ExpectFusedSameAsUnfused("RotBlurL", BandCases(rng), rng, RotL);
  ExpectFusedSameAsUnfused("RotBlurS", BandCases(rng), rng, RotS);
  ExpectFusedSameAsUnfused("RadBlur", BandCases(rng), rng, Rad);
}

// The runs a call fuses: the passes of short reach (the last ones of the
// nearest-sample rotational blur and the radial blur, the first ones of
// the bilinear rotational blur), none for a centre far off the image, and
// a reach that covers every row a tap of the pass reads.
TEST(FusedBands, PlanFollowsTheReach) {
  const std::int32_t before = SetFusedBandRows(0);
  const auto plan = [](auto valuesOf, int passes, std::int32_t w, std::int32_t h, auto reachOf,
                       int threads = 15) {
    std::int32_t reach[30];
    for (int j = 1; j <= passes; ++j) reach[j - 1] = reachOf(valuesOf(j));
    return PlanFusion(reach, passes, w, h, threads);
  };
  // 1920 x 1080, angle 30: N = 1024, ten passes.
  const auto rotL = [](double offsetX) {
    return [offsetX](int j) { return RotBlurLPassValues(1920, 1080, 30, offsetX, 0, 0, j, 1024); };
  };
  const FusionPlan l = plan(rotL(0), 10, 1920, 1080, RotBlurLReach);
  EXPECT_TRUE(l.Fuses());
  EXPECT_EQ(l.last, 10);
  EXPECT_GT(l.first, 1);
  // Far off the image only the last passes, which turn by next to nothing,
  // can run fused.
  const FusionPlan far = plan(rotL(1e7), 10, 1920, 1080, RotBlurLReach);
  EXPECT_TRUE(!far.Fuses() || far.first >= 9);
  const RotBlurLPass p = RotBlurLPassValues(1920, 1080, 30, 0, 0, 0, 1, 1024);
  // Pass 1 turns by 7.5 degrees: a corner pixel's tap moves by about
  // 960 sin 7.5 + 540 (1 - cos 7.5) rows.
  EXPECT_GE(RotBlurLReach(p),
            static_cast<std::int32_t>(960 * std::sin(0.1309) + 540 * (1 - std::cos(0.1309))));
  EXPECT_LE(RotBlurLReach(p), 140);
  EXPECT_EQ(RotBlurLReach(RotBlurLPassValues(1920, 1080, 30, 0, 0, std::nan(""), 1, 1024)),
            kUnboundedReach);
  // On one thread a large picture is still handed out in items of about a
  // million pixel passes at most: progress and a stop are heard between
  // items, within milliseconds.
  const FusionPlan one =
      plan([](int j) { return RotBlurLPassValues(16000, 12000, 30, 0, 0, 0, j, 8192); }, 13, 16000,
           12000, RotBlurLReach, 1);
  ASSERT_TRUE(one.Fuses());
  EXPECT_LE(static_cast<std::int64_t>(one.itemRows) * 16000 * (one.last - one.first + 1),
            std::max<std::int64_t>(std::int64_t{1} << 20, std::int64_t{one.bandRows} * 16000 *
                                                              (one.last - one.first + 1)));
  SetFusedBandRows(before);
}

// A two-buffer filter on a random W x H image, on one to four threads, at
// the reference level and then at every fast one: the same words in a
// destination first filled with `fill`, and the same choice of handing
// back the source. `what` names the case in a failure.
template <typename Filter, typename... Args>
void ExpectTwoBufferSameAtEveryLevel(std::mt19937& rng, PackedPixel fill, const std::string& what,
                                     Filter filter, std::int32_t width, std::int32_t height,
                                     Args... args) {
  const std::vector<PackedPixel> image = RandomImage(rng, width * height);
  SetMaxThreads(1 + static_cast<int>(rng() % 4));
  SetKernelLevel(KernelLevel::kReference);
  std::vector<PackedPixel> want(image.size(), fill), got(image.size(), fill);
  const bool wantSource = filter(image.data(), want.data(), width, height, args...) == image.data();
  for (int l = 1; l <= static_cast<int>(BestKernelLevel()); ++l) {
    const KernelLevel level = SetKernelLevel(static_cast<KernelLevel>(l));
    std::fill(got.begin(), got.end(), fill);
    ASSERT_EQ(filter(image.data(), got.data(), width, height, args...) == image.data(), wantSource)
        << what;
    ASSERT_EQ(got, want) << KernelLevelName(level) << " " << what;
  }
}

// Centres inside, on the edge of and far outside the image (integer
// offsets), both modes, radius 0 and negative radii, NaN and huge angles.
TEST_F(FastKernels, WhirlpoolMatchesTheReference) {
  std::mt19937 rng(7003);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::int32_t width, height;
    double angle, radius;
    std::int32_t offsetX, offsetY, mode;
  };
  std::vector<Case> cases = {
      {9, 9, 90, 4, 0, 0, 0},
      {9, 9, 90, 4, 0, 0, 1},
      {64, 48, 90, 24, 0, 0, 1},
      {1, 1, 90, 4, 0, 0, 0},
      {1, 17, 400, 3, 0, 0, 0},
      {17, 1, 400, 3, 0, 0, 1},
      {30, 20, 90, 0, 0, 0, 0},
      {30, 20, 90, 0, 0, 0, 1},
      {30, 20, 90, -10, 0, 0, 1},
      {30, 20, nan, 10, 0, 0, 0},
      {30, 20, 1e300, 10, 0, 0, 0},
      {30, 20, 45, 10, 15, 0, 0},
      {30, 20, 45, 10, -15, 0, 1},
      {30, 20, 45, 10, 100, -7, 0},
      {31, 21, 45, 10, -2147483647, 5, 1},
      {31, 21, 45, 10, 2147483647, 2147483647, 0},
  };
  for (int k = 0; k < 120; ++k) {
    Case c;
    c.width = 1 + static_cast<std::int32_t>(rng() % 70);
    c.height = 1 + static_cast<std::int32_t>(rng() % 50);
    c.angle = (unit(rng) - 0.5) * 1440.0;
    c.radius = (unit(rng) - 0.2) * 60.0;
    c.offsetX = static_cast<std::int32_t>(rng() % 80) - 40;
    c.offsetY = static_cast<std::int32_t>(rng() % 60) - 30;
    c.mode = static_cast<std::int32_t>(rng() % 3);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    std::ostringstream what;
    what << c.width << "x" << c.height << " angle " << c.angle << " radius " << c.radius
         << " offsets " << c.offsetX << "," << c.offsetY << " mode " << c.mode;
    ExpectTwoBufferSameAtEveryLevel(rng, 0u, what.str(), Whirlpool, c.width, c.height, c.angle,
                                    c.radius, c.offsetX, c.offsetY, c.mode);
    if (HasFatalFailure()) return;
  }
}

// Whole, half and other centres (the last take the reference path), the
// profile's infinite values (curve 2), radius 0, counts of 0 and below.
TEST_F(FastKernels, RotHardBlurMatchesTheReference) {
  std::mt19937 rng(7004);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::int32_t width, height;
    double angle, radius, offsetX, offsetY;
    std::int32_t count;
    double uniformity, curve, balance;
    std::int32_t seed;
  };
  std::vector<Case> cases = {
      {4, 4, 180, 1, 0, 0, 1, 1, 0, 0, 3},      {9, 7, 30, 5, 0.5, -0.5, 3, 0.2, 0.5, 0.1, 1},
      {1, 9, 30, 5, 0, 0, 3, 0.2, 0.5, 0.1, 1}, {9, 1, 30, 5, 0, 0, 3, 0.2, 0.5, 0.1, 1},
      {20, 15, 30, 0, 0, 0, 3, 0.2, 0.5, 0, 1}, {20, 15, 30, 6, 0, 0, 3, 0.2, 2.0, 0, 1},
      {20, 15, nan, 6, 0, 0, 3, 0, 0, 0, 1},    {20, 15, 30, 6, 0.25, 0, 3, 0, 0, 0, 1},
      {20, 15, 30, 6, 1e9, 3, 2, 0, 0.3, 0, 9}, {20, 15, 30, 6, -40.5, 0, -4, 0.5, -0.5, 0.5, 2},
      {21, 16, 1e-9, 6, -10, 0, 5, 0, 0, 0, 2},
  };
  for (int k = 0; k < 120; ++k) {
    Case c;
    c.width = 1 + static_cast<std::int32_t>(rng() % 60);
    c.height = 1 + static_cast<std::int32_t>(rng() % 40);
    c.angle = (unit(rng) - 0.5) * 720.0;
    c.radius = unit(rng) * 40.0;
    c.offsetX = 0.5 * (static_cast<std::int32_t>(rng() % 40) - 20);
    c.offsetY = k % 3 == 0 ? unit(rng) * 10.0 : 0.5 * (static_cast<std::int32_t>(rng() % 40) - 20);
    c.count = static_cast<std::int32_t>(rng() % 12) - 2;
    c.uniformity = unit(rng);
    c.curve = (unit(rng) - 0.5) * 2.5;
    c.balance = unit(rng) - 0.5;
    c.seed = static_cast<std::int32_t>(rng() % 1000);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    std::ostringstream what;
    what << c.width << "x" << c.height << " angle " << c.angle << " radius " << c.radius
         << " offsets " << c.offsetX << "," << c.offsetY << " count " << c.count << " curve "
         << c.curve;
    ExpectTwoBufferSameAtEveryLevel(rng, 0u, what.str(), RotHardBlur, c.width, c.height, c.angle,
                                    c.radius, c.offsetX, c.offsetY, c.count, c.uniformity, c.curve,
                                    c.balance, c.seed);
    if (HasFatalFailure()) return;
  }
}

// Every branch of the profile (curve 0, -0.0, between, 1, 1.5, 2, 3, NaN),
// segment widths of 0 (infinite positions) and below, seeds whose square
// wraps, and strengths that push most taps outside.
TEST_F(FastKernels, DirHardBlurMatchesTheReference) {
  std::mt19937 rng(7005);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double curves[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 1.5, 2.0, -2.0, 3.0, nan, 1e-17};
  for (int k = 0; k < 160; ++k) {
    const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 60);
    const std::int32_t height = 1 + static_cast<std::int32_t>(rng() % 40);
    const double strength = k % 17 == 0 ? 1e12 : (unit(rng) - 0.5) * 40.0;
    const std::int32_t segment = static_cast<std::int32_t>(rng() % 24) - 4;
    const double direction = (unit(rng) - 0.5) * 8.0;
    const double uniformity = k % 5 == 0 ? 1.0 : unit(rng);
    const double curve = curves[k % 12];
    const double balance = unit(rng) * 2.0 - 1.0;
    const std::int32_t seed = k % 7 == 0 ? 100000 : static_cast<std::int32_t>(rng() % 2000) - 1000;
    std::ostringstream what;
    what << width << "x" << height << " strength " << strength << " segment " << segment
         << " direction " << direction << " uniformity " << uniformity << " curve " << curve
         << " balance " << balance << " seed " << seed;
    ExpectTwoBufferSameAtEveryLevel(rng, 1u, what.str(), DirHardBlur, width, height, strength,
                                    segment, direction, uniformity, curve, balance, seed);
    if (HasFatalFailure()) return;
  }
}

// Counts of 0 and below (no repetition), large ones whose period 2 count
// wraps, centres on a pixel (the left ray at position 2 count, where the
// segment number wraps to 0) and off it, every branch of the profile.
TEST_F(FastKernels, RadHardBlurMatchesTheReference) {
  std::mt19937 rng(7006);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double curves[] = {0.0, 0.5, -0.5, 1.0, 1.5, 2.0, 3.0, nan};
  const std::int32_t counts[] = {1,  2,  3,          7,          12,         0,
                                 -1, -5, 1073741824, 1073741823, 2147483647, -2147483647};
  for (int k = 0; k < 160; ++k) {
    const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 60);
    const std::int32_t height = 1 + static_cast<std::int32_t>(rng() % 40);
    const double strength = k % 13 == 0 ? -1e9 : (unit(rng) - 0.5) * 3.0;
    const double offsetX =
        k % 2 ? 0.5 * (static_cast<std::int32_t>(rng() % 20) - 10) : unit(rng) * 8 - 4;
    const double offsetY =
        k % 3 ? 0.5 * (static_cast<std::int32_t>(rng() % 20) - 10) : unit(rng) * 8 - 4;
    const std::int32_t count = counts[k % 12];
    const double uniformity = k % 5 == 0 ? 1.0 : unit(rng);
    const double curve = curves[k % 8];
    const double balance = unit(rng) * 2.0 - 1.0;
    const std::int32_t seed = static_cast<std::int32_t>(rng() % 2000) - 1000;
    std::ostringstream what;
    what << width << "x" << height << " strength " << strength << " offsets " << offsetX << ","
         << offsetY << " count " << count << " curve " << curve << " seed " << seed;
    ExpectTwoBufferSameAtEveryLevel(rng, 1u, what.str(), RadHardBlur, width, height, strength,
                                    offsetX, offsetY, count, uniformity, curve, balance, seed);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kessrond
