#include "common/scratch.h"

#include <cstdlib>

namespace kessrond {
namespace {

#ifdef KESSROND_FAULT_HOOKS
void* DefaultAllocate(std::size_t bytes) { return std::malloc(bytes); }
ScratchAllocator activeAllocator = DefaultAllocate;
inline void* Allocate(std::size_t bytes) { return activeAllocator(bytes); }
#else
inline void* Allocate(std::size_t bytes) { return std::malloc(bytes); }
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

ScratchImages::ScratchImages(std::int32_t pixels) {
  const std::size_t bytes = pixels > 0 ? static_cast<std::size_t>(pixels) * sizeof(PackedPixel) : 0;
  bool ok = true;
  first_ = Request(bytes, &ok);
  second_ = Request(bytes, &ok);
  obtained_ = ok;
}

ScratchImages::~ScratchImages() {
  std::free(first_);
  std::free(second_);
}

}  // namespace kessrond
