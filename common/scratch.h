// The two scratch images of a multi-pass blur: obtained once per call and
// released on every exit (the destructor), whichever way the call ends.
// Large ones are kept for the next calls a short while (see scratch.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

class ScratchImages {
 public:
  // Requests both images of `pixels` pixels, the first and then the second,
  // before testing either. A request for 0 pixels counts as obtained.
  explicit ScratchImages(std::int32_t pixels);
  ~ScratchImages();
  ScratchImages(const ScratchImages&) = delete;
  ScratchImages& operator=(const ScratchImages&) = delete;

  [[nodiscard]] bool Obtained() const { return obtained_; }

  // The first image: the one the passes take turns with the caller's
  // buffer in. The second is obtained and released with it, untouched.
  [[nodiscard]] PackedPixel* First() const { return static_cast<PackedPixel*>(first_); }

 private:
  void* first_ = nullptr;
  void* second_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t mapped_ = 0, secondMapped_ = 0;  // bytes of each image's own mapping; 0: from malloc
  bool obtained_ = false;
};

// One packed image for a call's own copies (the public face's padded rows
// and stoppable calls), obtained and kept between calls as the scratch
// images are; get() is null when the memory is not there.
class ScratchImage {
 public:
  explicit ScratchImage(std::int32_t pixels);
  ~ScratchImage();
  ScratchImage(const ScratchImage&) = delete;
  ScratchImage& operator=(const ScratchImage&) = delete;
  [[nodiscard]] PackedPixel* get() const { return static_cast<PackedPixel*>(image_); }

 private:
  void* image_ = nullptr;
  std::size_t bytes_ = 0, mapped_ = 0;
};

// Gives back the scratch images kept for later calls once unused for half
// a second; true while some are still kept (the idle workers call it).
bool ReleaseIdleScratch();

#ifdef KESSROND_FAULT_HOOKS
// Fault-injection builds only: replaces the allocator behind the scratch
// images (null restores malloc), so tests can make a request fail.
using ScratchAllocator = void* (*)(std::size_t bytes);
void SetScratchAllocatorForTesting(ScratchAllocator allocator);
#endif

}  // namespace kessrond
