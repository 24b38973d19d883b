// The bilinear weight table of the rotational hard blur: its properties,
// sample entries, and when and how it is built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "remap/remap.h"
#include "remap/weight_table.h"

namespace kessrond {
namespace {

// Whether an amount-0 call leaves the table unbuilt and the first call that
// works builds it.
bool EarlyOutLeavesTableUnbuilt() {
  PackedPixel src[4] = {1, 2, 3, 4}, dst[4] = {9, 9, 9, 9};
  bool ok = !WeightTableBuilt();
  ok = ok && RotHardBlur(src, dst, 2, 2, 0.0, 1, 0, 0, 1, 0, 0, 0, 0) == src;
  ok = ok && RotHardBlur(src, dst, 2, 2, -0.0, 1, 0, 0, 1, 0, 0, 0, 0) == src;
  ok = ok && dst[0] == 9 && dst[3] == 9 && !WeightTableBuilt();
  ok = ok && RotHardBlur(src, dst, 2, 2, 45.0, 1, 0, 0, 1, 0, 0, 0, 0) == dst;
  return ok && WeightTableBuilt();
}

// Whether host threads that call at once into an unbuilt table all get the
// result of a later call, which finds the table built.
bool ConcurrentFirstCallsAgree() {
  const std::int32_t w = 37, h = 29, n = w * h;
  std::vector<PackedPixel> src(n);
  for (std::int32_t i = 0; i < n; ++i) src[i] = 2654435761u * static_cast<std::uint32_t>(i + 1);
  std::vector<std::vector<PackedPixel>> out(8, std::vector<PackedPixel>(n));
  std::vector<std::thread> threads;
  for (auto& o : out) {
    threads.emplace_back([&src, &o, w, h] {
      if (RotHardBlur(src.data(), o.data(), w, h, 77, 9, 0.3, -0.2, 3, 0.1, 0.4, 0.2, 5) !=
          o.data())
        o.clear();
    });
  }
  for (auto& t : threads) t.join();
  std::vector<PackedPixel> again(n);
  bool same = RotHardBlur(src.data(), again.data(), w, h, 77, 9, 0.3, -0.2, 3, 0.1, 0.4, 0.2, 5) ==
              again.data();
  same = same && again != src;
  for (const auto& o : out) same = same && o == again;
  return same;
}

// Each runs in a fresh process of its own, where nothing has built the
// table yet. Under an emulator, which alone can run the program again, the
// child is forked instead: ctest runs every test in a process of its own,
// so nothing has built the table there either.
static const char* FreshProcessStyle() {
  return std::getenv("KESSROND_TEST_EMULATOR") ? "fast" : "threadsafe";
}

TEST(WeightTableDeathTest, NotBuiltByAnEarlyOut) {
  GTEST_FLAG_SET(death_test_style, FreshProcessStyle());
  EXPECT_EXIT(std::exit(EarlyOutLeavesTableUnbuilt() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(WeightTableDeathTest, BuiltOnceUnderConcurrentFirstCalls) {
  GTEST_FLAG_SET(death_test_style, FreshProcessStyle());
  EXPECT_EXIT(std::exit(ConcurrentFirstCallsAgree() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(WeightTable, Properties) {
  const WeightRows& t = WeightTable();
  EXPECT_TRUE(WeightTableBuilt());
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      ASSERT_GE(t[u][v], 0) << u << " " << v;
      ASSERT_LE(t[u][v], 256) << u << " " << v;
      ASSERT_EQ(t[u][v], t[v][u]) << u << " " << v;
      // The four weights of the sample with fractions (u, v) make 256.
      ASSERT_EQ(t[255 - u][255 - v] + t[u][255 - v] + t[255 - u][v] + t[u][v], 256)
          << u << " " << v;
    }
    EXPECT_EQ(t[0][u], 0);
    EXPECT_EQ(t[u][0], 0);
    EXPECT_EQ(t[255][u], u <= 127 ? u : u + 1) << u;
  }
  EXPECT_EQ(t[255][255], 256);
}

TEST(WeightTable, Entries) {
  const WeightRows& t = WeightTable();
  const struct {
    int u, v, w;
  } cases[] = {
      {64, 64, 16},   {127, 127, 63},  {128, 128, 65},  {64, 192, 49}, {192, 64, 49},
      {100, 200, 79}, {255, 127, 127}, {255, 128, 129}, {1, 1, 0},     {254, 254, 254},
  };
  for (const auto& c : cases) EXPECT_EQ(t[c.u][c.v], c.w) << c.u << " " << c.v;
  // Per quadrant, from the closed forms.
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      int want;
      if (u <= 127 && v <= 127)
        want = 256 * u * v / 65025;
      else if (u <= 127)
        want = u - 256 * u * (255 - v) / 65025;
      else if (v <= 127)
        want = v - 256 * (255 - u) * v / 65025;
      else
        want = u + v - 254 + 256 * (255 - u) * (255 - v) / 65025;
      ASSERT_EQ(t[u][v], want) << u << " " << v;
    }
  }
}

TEST(WeightTable, SampleWeights) {
  const WeightRows& t = WeightTable();
  // w00, w10, w01, w11 for fractions FX, FY.
  const struct {
    int fx, fy, w00, w10, w01, w11;
  } cases[] = {
      {0, 0, 256, 0, 0, 0},     {128, 128, 63, 64, 64, 65}, {64, 192, 48, 15, 144, 49},
      {128, 0, 127, 129, 0, 0}, {255, 0, 0, 256, 0, 0},     {0, 255, 0, 0, 256, 0},
      {255, 255, 0, 0, 0, 256},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t[255 - c.fx][255 - c.fy], c.w00) << c.fx << " " << c.fy;
    EXPECT_EQ(t[c.fx][255 - c.fy], c.w10) << c.fx << " " << c.fy;
    EXPECT_EQ(t[255 - c.fx][c.fy], c.w01) << c.fx << " " << c.fy;
    EXPECT_EQ(t[c.fx][c.fy], c.w11) << c.fx << " " << c.fy;
  }
}

}  // namespace
}  // namespace kessrond
