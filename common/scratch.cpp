#include "common/scratch.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <utility>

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
// new 4 KB page every row or two, miss the TLB far less.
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
  void* const raw =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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

// Images of a megabyte or more are kept after their call for the next
// ones (a host filtering frame after frame would otherwise have the system
// map and zero them afresh each time): a few of them, given back once
// unused for half a second and at once when a new request cannot be met.
// Under AddressSanitizer only an image of the very size asked for is
// reused, so its bounds stay exact. The slots are taken and filled by
// atomic exchanges, with no lock: a host thread that ends inside a call
// (pthread_exit from a signal handler, asynchronous cancellation) can never
// leave one held, and its unwind meets no cleanup here. While kept, an
// image's first bytes say its size.
using Clock = std::chrono::steady_clock;
constexpr std::size_t kKeptFrom = std::size_t{1} << 20;
constexpr int kKeptMost = 4;
constexpr std::int64_t kKeptForNs = 500'000'000;
struct KeptHeader {
  std::size_t bytes, mapped;
};
std::atomic<void*> g_kept[kKeptMost];
std::atomic<std::int64_t> g_lastUse{0};

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}
const KeptHeader& HeaderOf(void* image) { return *static_cast<const KeptHeader*>(image); }
void ReleaseKept(void* image) {
  if (image != nullptr) Release(image, HeaderOf(image).mapped);
}

// Gives back every kept image, if none was kept or taken for `idleNs`.
bool Drop(std::int64_t idleNs) {
  if (idleNs > 0 && Now() - g_lastUse.load(std::memory_order_relaxed) < idleNs) {
    for (const auto& slot : g_kept)
      if (slot.load(std::memory_order_relaxed) != nullptr) return true;
    return false;
  }
  for (auto& slot : g_kept) ReleaseKept(slot.exchange(nullptr, std::memory_order_acquire));
  return false;
}

// A kept image for `bytes`; null if none fits. One that does not fit goes
// back where it was (or is given back if that slot was filled meanwhile).
void* Reuse(std::size_t bytes, std::size_t* mapped) {
  if (bytes < kKeptFrom || !DefaultAllocator()) return nullptr;
  Drop(kKeptForNs);
  for (auto& slot : g_kept) {
    if (slot.load(std::memory_order_relaxed) == nullptr) continue;
    void* const image = slot.exchange(nullptr, std::memory_order_acquire);
    if (image == nullptr) continue;
#if defined(KESSROND_SCRATCH_FROM_MALLOC)
    const bool fits = HeaderOf(image).bytes == bytes;
#else
    const bool fits = HeaderOf(image).bytes >= bytes;
#endif
    if (fits) {
      *mapped = HeaderOf(image).mapped;
      g_lastUse.store(Now(), std::memory_order_relaxed);
      return image;
    }
    void* empty = nullptr;
    if (!slot.compare_exchange_strong(empty, image, std::memory_order_release)) ReleaseKept(image);
  }
  return nullptr;
}

// Keeps an image for later calls (in an empty slot, or in place of the
// one it finds in the last), or gives it back.
void Keep(void* image, std::size_t bytes, std::size_t mapped) {
  if (image == nullptr) return;
  if (bytes < kKeptFrom || !DefaultAllocator()) return Release(image, mapped);
  *static_cast<KeptHeader*>(image) = {bytes, mapped};
  g_lastUse.store(Now(), std::memory_order_relaxed);
  for (auto& slot : g_kept) {
    void* empty = nullptr;
    if (slot.compare_exchange_strong(empty, image, std::memory_order_release)) return;
  }
  ReleaseKept(g_kept[kKeptMost - 1].exchange(image, std::memory_order_acq_rel));
}

void* Request(std::size_t bytes, std::size_t* mapped, bool* ok) {
  *mapped = 0;
  if (bytes == 0) return nullptr;  // nothing to hold, and that counts as obtained
  if (void* kept = Reuse(bytes, mapped)) return kept;
  *mapped = MappedSize(bytes);
  void* p = *mapped > 0 ? Map(*mapped) : Allocate(bytes);
  if (!p && DefaultAllocator()) {
    Drop(0);  // what is kept for later may be what this call lacks
    p = *mapped > 0 ? Map(*mapped) : Allocate(bytes);
  }
  if (!p) *ok = false;
  return p;
}

}  // namespace

#ifdef KESSROND_FAULT_HOOKS
void SetScratchAllocatorForTesting(ScratchAllocator allocator) {
  Drop(0);
  activeAllocator = allocator ? allocator : DefaultAllocate;
}
#endif

bool ReleaseIdleScratch() { return Drop(kKeptForNs); }

ScratchImages::ScratchImages(std::int32_t pixels) {
  bytes_ = pixels > 0 ? static_cast<std::size_t>(pixels) * sizeof(PackedPixel) : 0;
  bool ok = true;
  first_ = Request(bytes_, &mapped_, &ok);
  second_ = Request(bytes_, &secondMapped_, &ok);
  obtained_ = ok;
}

ScratchImage::ScratchImage(std::int32_t pixels)
    : bytes_(pixels > 0 ? static_cast<std::size_t>(pixels) * sizeof(PackedPixel) : 0) {
  bool ok = true;
  image_ = Request(bytes_, &mapped_, &ok);
}

ScratchImage::~ScratchImage() { Keep(image_, bytes_, mapped_); }

ScratchImages::~ScratchImages() {
  Keep(first_, bytes_, mapped_);
  Keep(second_, bytes_, secondMapped_);
}

}  // namespace kessrond
