#include "common/scratch.h"

#include <cstdlib>
#include <mutex>

namespace kessrond {
namespace {

#ifdef KESSROND_FAULT_HOOKS
void* DefaultAllocate(std::size_t bytes) { return std::malloc(bytes); }
ScratchAllocator activeAllocator = DefaultAllocate;
inline void* Allocate(std::size_t bytes) { return activeAllocator(bytes); }
// Every request reaches the test's allocator: nothing is kept.
inline void Release(void* block, std::size_t) { std::free(block); }
#else
// The blocks of the last call's scratch images, kept for the next call of
// the same size. Fresh memory costs a page fault per page on first touch,
// and Windows' allocator hands back fresh memory for every block this big:
// about 12 ms a call for the two blocks of a 1920 x 1080 picture, against
// a few copies of the image for a whole blur. Blocks of another size replace
// the kept ones, so at most the last size's two blocks stay held. Never
// destroyed: a host thread may still be in a call while the process exits.
class BlockCache {
 public:
  void* Take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes != bytes_) return nullptr;
    for (void*& block : blocks_) {
      if (block) {
        void* taken = block;
        block = nullptr;
        return taken;
      }
    }
    return nullptr;
  }

  void Give(void* block, std::size_t bytes) {
    void* dropped[2] = {nullptr, nullptr};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (bytes != bytes_) {
        dropped[0] = blocks_[0];
        dropped[1] = blocks_[1];
        blocks_[0] = blocks_[1] = nullptr;
        bytes_ = bytes;
      }
      for (void*& slot : blocks_) {
        if (!slot) {
          slot = block;
          block = nullptr;
          break;
        }
      }
    }
    std::free(block);
    std::free(dropped[0]);
    std::free(dropped[1]);
  }

 private:
  std::mutex mutex_;
  void* blocks_[2] = {nullptr, nullptr};
  std::size_t bytes_ = 0;
};

BlockCache& Cache() {
  static BlockCache* cache = new BlockCache;
  return *cache;
}

inline void* Allocate(std::size_t bytes) {
  void* block = Cache().Take(bytes);
  return block ? block : std::malloc(bytes);
}
inline void Release(void* block, std::size_t bytes) {
  if (block) Cache().Give(block, bytes);
}
#endif

void* Request(std::size_t bytes, bool* ok) {
  if (bytes == 0) return nullptr;  // nothing to hold, and that counts as obtained
  void* p = Allocate(bytes);
  if (!p) *ok = false;
  return p;
}

}  // namespace

#ifdef KESSROND_FAULT_HOOKS
void SetScratchAllocatorForTesting(ScratchAllocator allocator) {
  activeAllocator = allocator ? allocator : DefaultAllocate;
}
#endif

ScratchImages::ScratchImages(std::int32_t pixels)
    : bytes_(pixels > 0 ? static_cast<std::size_t>(pixels) * sizeof(PackedPixel) : 0) {
  bool ok = true;
  first_ = Request(bytes_, &ok);
  second_ = Request(bytes_, &ok);
  obtained_ = ok;
  input = static_cast<PackedPixel*>(first_);
  output = static_cast<PackedPixel*>(second_);
}

ScratchImages::~ScratchImages() {
  Release(first_, bytes_);
  Release(second_, bytes_);
}

}  // namespace kessrond
