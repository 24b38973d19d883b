// The scratch images: every pixel of the one the passes use writable, at sizes
// on either side of the 2 MB huge page (on Linux, images of one huge page or
// more are mapped on their own, on a 2 MB boundary, except under
// AddressSanitizer, which checks malloc's exact bounds).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "common/scratch.h"

namespace kessrond {
namespace {

TEST(ScratchImages, TheFirstHoldsEveryPixel) {
  constexpr std::int32_t kHugePixels = (2 << 20) / 4;
  for (const std::int32_t pixels :
       {0, 1, 1000, kHugePixels - 1, kHugePixels, kHugePixels + 1, 1920 * 1080}) {
    ScratchImages scratch(pixels);
    ASSERT_TRUE(scratch.Obtained()) << pixels;
    if (pixels == 0) continue;
    PackedPixel* const image = scratch.First();
    ASSERT_NE(image, nullptr);
    for (std::int32_t i = 0; i < pixels; ++i) image[i] = static_cast<PackedPixel>(i) * 2654435761u;
    for (std::int32_t i = 0; i < pixels; ++i)
      ASSERT_EQ(image[i], static_cast<PackedPixel>(i) * 2654435761u) << i;
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
    if (pixels >= kHugePixels) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image) % (2u << 20), 0u) << pixels;
    }
#endif
  }
}

// A large image is kept for the next call of its size (no fresh mapping
// for the system to zero) and given back once unused for half a second.
TEST(ScratchImages, KeptForTheNextCallsAndGivenBackWhenIdle) {
  constexpr std::int32_t kPixels = 1920 * 1080;
  const PackedPixel* first;
  {
    ScratchImages a(kPixels);
    ASSERT_TRUE(a.Obtained());
    first = a.First();
  }
  EXPECT_TRUE(ReleaseIdleScratch());
  {
    ScratchImages b(kPixels);
    ASSERT_TRUE(b.Obtained());
    EXPECT_EQ(b.First(), first);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(ReleaseIdleScratch());
}

}  // namespace
}  // namespace kessrond
