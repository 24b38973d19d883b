// The parallel loops hand out chunks of any length starting anywhere: every
// filter, at every kernel level, writes the same words whatever the chunk
// size and the thread count, also with several host threads calling at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/kernel_level.h"
#include "common/parallel.h"
#include "remap/remap.h"
#include "smooth/smooth.h"

namespace kessrond {
namespace {

constexpr std::int32_t kW = 61, kH = 37;

std::vector<PackedPixel> Picture() {
  std::vector<PackedPixel> px(kW * kH);
  std::uint32_t s = 12345;
  for (auto& p : px) {
    s = s * 1664525u + 1013904223u;
    p = s;
  }
  return px;
}

// One call of a filter on a fresh copy of the picture; the result image.
struct Case {
  const char* name;
  bool inPlace;
  std::function<void(PackedPixel* image, PackedPixel* destination)> call;
};

const Case kCases[] = {
    {"RotBlur_L", true,
     [](PackedPixel* b, PackedPixel*) { EXPECT_TRUE(RotBlurL(b, kW, kH, 40, 3, -2, 20, 0)); }},
    {"RotBlur_L one pass", true,
     [](PackedPixel* b, PackedPixel*) { EXPECT_TRUE(RotBlurL(b, kW, kH, 1, 0, 0, 0, 0)); }},
    {"RotBlur_S", true,
     [](PackedPixel* b, PackedPixel*) { EXPECT_TRUE(RotBlurS(b, kW, kH, 35, -4, 1, 30, 0)); }},
    {"RadBlur", true,
     [](PackedPixel* b, PackedPixel*) { EXPECT_TRUE(RadBlur(b, kW, kH, 45, 5, -3, 0.3)); }},
    {"RotHardBlur", false,
     [](PackedPixel* s, PackedPixel* d) {
       EXPECT_EQ(RotHardBlur(s, d, kW, kH, 25, 9, 0, -2, 4, 0.3, 0.5, 0.2, 11), d);
     }},
    {"Whirlpool", false,
     [](PackedPixel* s, PackedPixel* d) {
       EXPECT_EQ(Whirlpool(s, d, kW, kH, 90, 14, 2, -1, 0), d);
     }},
    {"RadHardBlur", false,
     [](PackedPixel* s, PackedPixel* d) {
       EXPECT_EQ(RadHardBlur(s, d, kW, kH, 0.4, 1, -2, 3, 0.2, -0.5, 0.1, 5), d);
     }},
    {"DirHardBlur", false,
     [](PackedPixel* s, PackedPixel* d) {
       EXPECT_EQ(DirHardBlur(s, d, kW, kH, 6, 3, 0.7, 0.4, 0.6, -0.2, 9), d);
     }},
};

std::vector<PackedPixel> Filtered(const Case& c) {
  std::vector<PackedPixel> image = Picture(), destination(image.size(), 0x55555555u);
  c.call(image.data(), destination.data());
  return c.inPlace ? image : destination;
}

class Parallel : public ::testing::Test {
 protected:
  void TearDown() override {
    SetChunkPixels(4096);
    SetKernelLevel(BestKernelLevel());
    SetMaxThreads(0);
  }
};

TEST_F(Parallel, SameWordsForEveryChunkSizeLevelAndThreadCount) {
  for (const Case& c : kCases) {
    SetKernelLevel(KernelLevel::kReference);
    SetChunkPixels(1 << 30);  // one thread, one block
    const std::vector<PackedPixel> expected = Filtered(c);
    for (int l = 0; l <= static_cast<int>(BestKernelLevel()); ++l) {
      const KernelLevel level = SetKernelLevel(static_cast<KernelLevel>(l));
      // Chunks of one pixel, of a few (not a multiple of any vector width),
      // of whole vectors and of more than a row.
      const struct {
        std::int32_t chunk;
        int threads;
      } splits[] = {{1, 3}, {5, 8}, {64, 4}, {1000, 2}};
      for (const auto& split : splits) {
        SetChunkPixels(split.chunk);
        SetMaxThreads(split.threads);
        EXPECT_EQ(Filtered(c), expected)
            << c.name << " level " << KernelLevelName(level) << " chunk " << split.chunk
            << " threads " << split.threads;
      }
    }
  }
}

TEST_F(Parallel, HostThreadsCallingAtOnceShareTheBudget) {
  SetChunkPixels(7);
  std::vector<std::vector<PackedPixel>> expected;
  for (const Case& c : kCases) expected.push_back(Filtered(c));
  constexpr int kThreads = 6;
  std::vector<std::string> failures[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < expected.size(); ++k) {
          const std::size_t i = (k + t) % expected.size();
          if (Filtered(kCases[i]) != expected[i]) failures[t].push_back(kCases[i].name);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(failures[t].empty()) << "host thread " << t << ": " << failures[t][0];
}

}  // namespace
}  // namespace kessrond
