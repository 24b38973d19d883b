#include "smooth/bands.h"

#include <cstdlib>
#include <thread>

namespace kessrond {
namespace {

std::atomic<std::int32_t> g_bandRows{0};

// What the choice of the fused run weighs, in units of one pass computed
// over the whole image from and into the caches: a pass that sweeps the
// whole image also moves it through the memory hierarchy, a copy of the
// image only moves it.
constexpr double kWholePass = 1.5;
constexpr double kCopy = 0.4;
// Bytes of a band's two buffers, so that they stay in a core's caches.
constexpr double kBufferBudget = 2.0 * 1024 * 1024;

// Rows computed for a pass of `halo` halo rows, summed over all bands.
double RowsComputed(std::int32_t height, std::int32_t bandRows, std::int32_t halo) {
  const double bands = (static_cast<double>(height) + bandRows - 1) / bandRows;
  const double perBand = static_cast<double>(bandRows) + 2.0 * halo;
  const double rows = height + 2.0 * halo * (bands - 1);
  return perBand >= height ? bands * height : rows;
}

void FillHalos(FusionPlan& p, const std::int32_t* reach) {
  p.halo[p.last] = 0;
  for (int j = p.last - 1; j >= p.first; --j) p.halo[j] = p.halo[j + 1] + reach[j];  // reach of pass j + 1
}

}  // namespace

std::int32_t SetFusedBandRows(std::int32_t rows) { return g_bandRows.exchange(rows < -1 ? -1 : rows); }
std::int32_t FusedBandRows() { return g_bandRows.load(); }

int MaxTeamThreads() {
  const unsigned cpus = std::thread::hardware_concurrency();
  return cpus < 1 ? 1 : (cpus > 64 ? 64 : static_cast<int>(cpus));
}

FusionPlan PlanFusion(const std::int32_t* reach, int passes, std::int32_t width, std::int32_t height,
                      int threads) {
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
    if (!p.Fuses()) return none;
    FillHalos(p, reach);
    p.bandRows = forced < height ? forced : height;
    const std::int64_t rows = static_cast<std::int64_t>(p.bandRows) + 2 * static_cast<std::int64_t>(p.halo[p.first]);
    p.bufferRows = rows < height ? static_cast<std::int32_t>(rows) : height;
    return p;
  }

  // Each run of at least two bounded passes, each band height: the cheapest
  // plan, if it is cheaper than sweeping the whole image every pass.
  const double unfused = passes * kWholePass + (passes % 2 == 1 ? kCopy : 0.0);
  double best = unfused;
  FusionPlan chosen;
  const double rowBytes = static_cast<double>(width) * sizeof(PackedPixel);
  for (int f = 1; f <= passes; ++f) {
    for (int g = f + 1; g <= passes; ++g) {
      if (reach[g - 1] == kUnboundedReach || reach[f - 1] == kUnboundedReach) break;
      bool bounded = true;
      for (int j = f; j <= g; ++j) bounded = bounded && reach[j - 1] != kUnboundedReach;
      if (!bounded) break;
      FusionPlan p;
      p.first = f, p.last = g;
      FillHalos(p, reach);
      const int steps = (f - 1) + (passes - g) + 1;
      const double outside = (steps - 1) * kWholePass + (steps % 2 == 1 ? kCopy : 0.0);
      for (std::int32_t b = 4; b <= height; b *= 2) {
        // Enough bands for every thread to have a few.
        if (b > 4 && static_cast<double>(height) / b < 3.0 * threads) break;
        const double bufferRows = static_cast<double>(b) + 2.0 * p.halo[f];
        if (2.0 * bufferRows * rowBytes > kBufferBudget) break;
        double cost = outside;
        for (int j = f; j <= g; ++j) cost += RowsComputed(height, b, p.halo[j]) / height;
        if (cost < best) {
          best = cost;
          chosen = p;
          chosen.bandRows = b;
          chosen.bufferRows = bufferRows < height ? static_cast<std::int32_t>(bufferRows) : height;
        }
      }
    }
  }
  return chosen;
}

BandBuffers::BandBuffers(int slots, std::size_t pixels) {
  slots_ = slots < 1 ? 1 : (slots > kMaxSlots ? kMaxSlots : slots);
  bool ok = pixels > 0 && pixels <= SIZE_MAX / sizeof(PackedPixel);
  for (int k = 0; ok && k < 2 * slots_; ++k) {
    buffers_[k] = static_cast<PackedPixel*>(std::malloc(pixels * sizeof(PackedPixel)));
    ok = buffers_[k] != nullptr;
  }
  obtained_ = ok;
}

BandBuffers::~BandBuffers() {
  for (PackedPixel* b : buffers_) std::free(b);
}

int BandBuffers::Claim() {
  const std::uint64_t all = slots_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << slots_) - 1;
  std::uint64_t taken = taken_.load(std::memory_order_relaxed);
  while ((taken & all) != all) {
    int slot = 0;
    while (taken >> slot & 1) ++slot;
    if (taken_.compare_exchange_weak(taken, taken | std::uint64_t{1} << slot, std::memory_order_acquire,
                                     std::memory_order_relaxed))
      return slot;
  }
  return -1;
}

void BandBuffers::Give(int slot) {
  taken_.fetch_and(~(std::uint64_t{1} << slot), std::memory_order_release);
}

}  // namespace kessrond
