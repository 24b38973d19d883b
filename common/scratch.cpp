#include "common/scratch.h"

#include <cstdint>
#include <cstdlib>

// Under AddressSanitizer the images come from malloc, whose exact bounds it
// checks (a mapping's rounding up to whole huge pages it could not).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESSROND_SCRATCH_FROM_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESSROND_SCRATCH_FROM_MALLOC 1
#endif

#if defined(__linux__) && !defined(KESSROND_SCRATCH_FROM_MALLOC)
#define KESSROND_SCRATCH_MAPPED 1
#include <sys/mman.h>
#endif

namespace kessrond {
namespace {

#ifdef KESSROND_FAULT_HOOKS
void* DefaultAllocate(std::size_t bytes) { return std::malloc(bytes); }
ScratchAllocator activeAllocator = DefaultAllocate;
inline void* Allocate(std::size_t bytes) { return activeAllocator(bytes); }
inline bool DefaultAllocator() { return activeAllocator == DefaultAllocate; }
#else
inline void* Allocate(std::size_t bytes) { return std::malloc(bytes); }
inline bool DefaultAllocator() { return true; }
#endif

#if defined(KESSROND_SCRATCH_MAPPED)
// On Linux an image of at least one huge page is mapped on its own, on a
// 2 MB boundary, and the system asked to back it with huge pages: one fault
// then maps 2 MB instead of 4 KB, and the passes' turned taps, which reach a
// new 4 KB page every row or two, miss the TLB far less. The mapping is
// undone when the call ends, like the memory of any other call.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The bytes of an image's own mapping: whole huge pages; 0 for malloc (a
// small image, a size whose rounding would not fit, or a test's allocator).
std::size_t MappedSize(std::size_t bytes) {
  if (bytes < kHugePage || bytes > SIZE_MAX - 2 * kHugePage || !DefaultAllocator()) return 0;
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* Map(std::size_t size) {
  // One huge page more than needed, then the ends cut off so that what is
  // left starts on a 2 MB boundary.
  void* const raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  if (aligned + size < start + size + kHugePage) {
    munmap(reinterpret_cast<void*>(aligned + size), start + size + kHugePage - (aligned + size));
  }
  void* const image = reinterpret_cast<void*>(aligned);
  madvise(image, size, MADV_HUGEPAGE);  // a request only: 4 KB pages if refused
  return image;
}

void Release(void* p, std::size_t mapped) {
  if (p == nullptr) return;
  if (mapped > 0) {
    munmap(p, mapped);
  } else {
    std::free(p);
  }
}
#else
std::size_t MappedSize(std::size_t) { return 0; }
void* Map(std::size_t) { return nullptr; }
void Release(void* p, std::size_t) { std::free(p); }
#endif

void* Request(std::size_t bytes, std::size_t mapped, bool* ok) {
  if (bytes == 0) return nullptr;  // nothing to hold, and that counts as obtained
  void* p = mapped > 0 ? Map(mapped) : Allocate(bytes);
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
  mapped_ = MappedSize(bytes);
  bool ok = true;
  first_ = Request(bytes, mapped_, &ok);
  second_ = Request(bytes, mapped_, &ok);
  obtained_ = ok;
}

ScratchImages::~ScratchImages() {
  Release(first_, mapped_);
  Release(second_, mapped_);
}

}  // namespace kessrond
