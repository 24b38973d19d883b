#include "smooth/bands.h"

#include <algorithm>
#include <cstdlib>

namespace kessrond {
namespace {

std::atomic<std::int32_t> g_bandRows{0};

#ifdef KESSROND_FAULT_HOOKS
void* DefaultAllocate(std::size_t bytes) { return std::malloc(bytes); }
BandAllocator activeAllocator = DefaultAllocate;
inline void* Allocate(std::size_t bytes) { return activeAllocator(bytes); }
#else
inline void* Allocate(std::size_t bytes) { return std::malloc(bytes); }
#endif

// What the choice of the fused run weighs, in units of one pass computed
// over the whole image from and into the caches: a pass that sweeps the
// whole image also moves it through the memory hierarchy, a copy of the
// image only moves it.
constexpr double kWholePass = 1.5;
constexpr double kCopy = 0.4;
// Bytes of a thread's windows, so that they stay in its core's caches.
constexpr double kWindowBudget = 1.5 * 1024 * 1024;
// How many times per pass a thread starts on rows that do not follow its
// last ones (its own rows, then the rows it takes over from others).
constexpr double kStartsPerThread = 3.0;
constexpr std::int64_t kItemPixelPasses = std::int64_t{1} << 20;

// The reaches, halos and windows of the run first .. last with bands of
// `rows` rows; false where a window would not fit in 2^31 pixels.
bool Fill(FusionPlan& p, const std::int32_t* reach, std::int32_t rows, std::int32_t width,
          std::int32_t height) {
  p.bandRows = rows < height ? rows : height;
  p.itemRows = p.bandRows;
  p.halo[p.last] = 0;
  std::int64_t total = 0;
  for (int j = p.last; j >= p.first; --j) {
    p.reach[j] = reach[j - 1];
    if (j < p.last) {
      p.halo[j] = p.halo[j + 1] + p.reach[j + 1];
      // The rows the next pass reads for one band (one band and twice the
      // reach, the rows kept as the band moves on) and as many again, so
      // that the rows kept move to the window's start only once per that
      // many rows computed.
      const std::int64_t kept =
          static_cast<std::int64_t>(p.bandRows) + 2 * static_cast<std::int64_t>(p.reach[j + 1]);
      const std::int64_t window = 2 * kept + p.bandRows;
      p.window[j] = static_cast<std::int32_t>(window < height ? window : height);
      total += p.window[j];
    }
  }
  p.windowRows = static_cast<std::int32_t>(total < 0x7FFFFFFF ? total : 0x7FFFFFFF);
  return total * width < 0x7FFFFFFF;
}

}  // namespace

std::int32_t SetFusedBandRows(std::int32_t rows) {
  return g_bandRows.exchange(rows < -1 ? -1 : rows);
}
std::int32_t FusedBandRows() { return g_bandRows.load(); }

FusionPlan PlanFusion(const std::int32_t* reach, int passes, std::int32_t width,
                      std::int32_t height, int threads) {
  FusionPlan none;
  const std::int32_t forced = FusedBandRows();
  if (forced < 0 || passes < 1 || passes > kMaxPasses || width < 1 || height < 1) return none;

  if (forced > 0) {
    // The longest run of bounded passes, the first of equal ones.
    FusionPlan p;
    for (int j = 1; j <= passes;) {
      if (reach[j - 1] == kUnboundedReach) {
        ++j;
        continue;
      }
      int k = j;
      while (k < passes && reach[k] != kUnboundedReach) ++k;  // pass k + 1 bounded
      if (k - j > p.last - p.first) p.first = j, p.last = k;
      j = k + 1;
    }
    if (!p.Fuses() || !Fill(p, reach, forced, width, height)) return none;
    return p;
  }

  // Each run of at least two bounded passes (the first one's own reach does
  // not matter: it reads the whole image before it), each band height: the
  // cheapest plan, if it is cheaper than sweeping the whole image every pass.
  const double unfused = passes * kWholePass + (passes % 2 == 1 ? kCopy : 0.0);
  double best = unfused;
  FusionPlan chosen;
  const double rowBytes = static_cast<double>(width) * sizeof(PackedPixel);
  for (int f = 1; f < passes; ++f) {
    for (int g = f + 1; g <= passes && reach[g - 1] != kUnboundedReach; ++g) {
      const int steps = (f - 1) + (passes - g) + 1;
      const double outside = (steps - 1) * kWholePass + (steps % 2 == 1 ? kCopy : 0.0);
      for (std::int32_t b = 4; b <= 16 && b <= height; b *= 2) {
        // Enough bands for every thread to have a few.
        if (b > 4 && static_cast<double>(height) / b < 4.0 * threads) break;
        FusionPlan p;
        p.first = f, p.last = g;
        if (!Fill(p, reach, b, width, height) || p.windowRows * rowBytes > kWindowBudget) break;
        // Items of several bands, about four per thread: fewer places where
        // a thread starts on rows that do not follow its last ones; but no
        // more than about a million pixel passes each, as a call's progress
        // is told, and a stop heard, between items.
        const double most =
            static_cast<double>(kItemPixelPasses) / (static_cast<double>(b) * width * (g - f + 1));
        const std::int32_t perItem =
            static_cast<std::int32_t>(std::min(height / (4.0 * threads * b), std::max(1.0, most)));
        p.itemRows = b * (perItem > 1 ? perItem : 1);
        double cost = outside;
        for (int j = f; j <= g; ++j)
          cost += 1.0 + kStartsPerThread * threads * 2.0 * p.halo[j] / height;
        if (cost < best) {
          best = cost;
          chosen = p;
        }
      }
    }
  }
  return chosen;
}

#ifdef KESSROND_FAULT_HOOKS
void SetBandAllocatorForTesting(BandAllocator allocator) {
  activeAllocator = allocator ? allocator : DefaultAllocate;
}
#endif

BandBuffers::BandBuffers(int slots, std::size_t pixels) {
  slots_ = slots < 1 ? 1 : (slots > kMaxSlots ? kMaxSlots : slots);
  bool ok = pixels > 0 && pixels <= SIZE_MAX / sizeof(PackedPixel);
  for (int k = 0; ok && k < slots_; ++k) {
    memory_[k] = static_cast<PackedPixel*>(Allocate(pixels * sizeof(PackedPixel)));
    ok = memory_[k] != nullptr;
  }
  obtained_ = ok;
}

BandBuffers::~BandBuffers() {
  for (PackedPixel* m : memory_) std::free(m);
}

int BandBuffers::Claim(std::int32_t firstRow) {
  // A free slot whose windows end just above firstRow, else the first free one.
  const std::uint64_t all = slots_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << slots_) - 1;
  std::uint64_t taken = taken_.load(std::memory_order_relaxed);
  while ((taken & all) != all) {
    int slot = -1;
    for (int k = 0; k < slots_ && slot < 0; ++k)
      if (!(taken >> k & 1) && state_[k].next.load(std::memory_order_relaxed) == firstRow) slot = k;
    if (slot < 0)
      for (slot = 0; taken >> slot & 1;) ++slot;
    if (taken_.compare_exchange_weak(taken, taken | std::uint64_t{1} << slot,
                                     std::memory_order_acquire, std::memory_order_relaxed))
      return slot;
  }
  return -1;
}

void BandBuffers::Give(int slot) {
  taken_.fetch_and(~(std::uint64_t{1} << slot), std::memory_order_release);
}

}  // namespace kessrond
