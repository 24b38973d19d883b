// Passes of a multi-pass blur run as one sweep over bands of rows. A pass
// whose taps stay within a few rows of the pixel (its reach) need not wait
// for the whole image of the pass before: a band of it needs only the rows
// of the previous pass within that reach. So a run of such passes is done
// band by band: a thread works down its rows, computing each pass of the
// run a few rows at a time as soon as the pass before has the rows they
// read, in small windows of rows that stay in its core's caches; it reads
// the image the pass before the run wrote and writes the image the last pass
// of the run writes. Where a thread starts on rows that do not follow the
// ones it did last, it first computes the rows above them that the run
// reads (a halo, computed again beside the neighbouring thread's); no
// thread ever waits for another. Every pixel still reads the same pixels of
// the pass before, with the same arithmetic: only the order of the work
// changes.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

// A reach that cannot be bounded small: such a pass is never fused.
constexpr std::int32_t kUnboundedReach = -1;

// The reach of a pass whose taps lie at most `displacement` rows from the
// row of the pixel in exact arithmetic, for taps rounded to the nearest row
// (the truncation of y + 0.5 + d, d within the displacement) and for
// bilinear taps (the floor of y + d and the row below). The tap positions'
// rounding in double precision stays below 2^-16 of a row for centres below
// 2^30 in magnitude; the margin covers it. Unbounded for a NaN or a
// displacement of 2^20 rows and more.
inline std::int32_t NearestTapReach(double displacement) {
  if (!(displacement >= 0 && displacement < 0x1p20)) return kUnboundedReach;
  return static_cast<std::int32_t>(std::floor(0.5 + (displacement + 0x1p-16)));
}
inline std::int32_t BilinearTapReach(double displacement) {
  if (!(displacement >= 0 && displacement < 0x1p20)) return kUnboundedReach;
  return static_cast<std::int32_t>(std::floor(displacement + 0x1p-16)) + 1;
}

// The largest |x - c| over the columns x = 0 .. size - 1, and over the
// columns a vector kernel computes past the end of a row and does not store
// (fewer than 32). Infinite for a centre that is not a number or not below
// 2^30 in magnitude, where a tap position is no longer within a fraction of
// a pixel of its exact value.
inline double FarthestOffset(double c, std::int32_t size) {
  if (!(c < 0x1p30 && c > -0x1p30)) return INFINITY;
  const double near = std::fabs(c), far = std::fabs((static_cast<double>(size) - 1.0 + 32.0) - c);
  return near > far ? near : far;
}

// Band heights: 0 (the default) lets each call choose from the reach of its
// passes; -1 never fuses passes (every pass sweeps the whole image, as the
// one-pass-at-a-time code does); n >= 1 forces bands of n rows and fuses
// the longest run of passes whose reach is bounded, whatever it costs, so
// that tests cross band edges and halos on small images. For tests and
// benchmarks, between calls; returns the previous value.
std::int32_t SetFusedBandRows(std::int32_t rows);
std::int32_t FusedBandRows();

constexpr int kMaxPasses = 30;

// Which passes of a call run fused: passes first .. last (1-based; none
// when first > last), the last one written bandRows rows at a time (and the
// bands handed to the threads). For the passes j of the run: reach[j] rows,
// the rows handed to the threads in items of itemRows, halo[j] the rows of pass j a band of the
// last pass depends on above and below it (0 for the last one), window[j] the rows of pass j a
// thread holds (j < last); windowRows their sum.
struct FusionPlan {
  int first = 1, last = 0;
  std::int32_t bandRows = 0;
  std::int32_t itemRows = 0;  // rows of one item of the parallel loop: whole bands
  std::int32_t windowRows = 0;
  std::int32_t reach[kMaxPasses + 1] = {};
  std::int32_t halo[kMaxPasses + 1] = {};
  std::int32_t window[kMaxPasses + 1] = {};
  [[nodiscard]] bool Fuses() const { return first <= last; }
};

// The plan for `passes` passes of a width x height image, reach[j - 1]
// being the reach of pass j; `threads` is how many threads the call may
// have at most (more bands than that keep them busy).
FusionPlan PlanFusion(const std::int32_t* reach, int passes, std::int32_t width,
                      std::int32_t height, int threads);

// Where a thread's windows stand: pass j holds rows lo[j] .. top[j] - 1,
// the window's first row being row origin[j]; `next` is the row the last
// pass would write next (-1: nothing held).
struct WindowState {
  std::atomic<std::int32_t> next{-1};  // read by the other threads' claims
  std::int32_t origin[kMaxPasses + 1], lo[kMaxPasses + 1], top[kMaxPasses + 1];
};

// The windows of the threads inside one call: one slot per thread that can
// be inside the call at once (or per band, if fewer), each of `pixels`
// pixels, all obtained at once and released together. A thread claims a
// free slot for a chunk of bands and gives it back after it; a claim never
// waits, and prefers a slot whose windows hold the rows just above the
// chunk (whichever thread computed them), then the first free one.
class BandBuffers {
 public:
  static constexpr int kMaxSlots = 64;
  BandBuffers(int slots, std::size_t pixels);
  ~BandBuffers();
  BandBuffers(const BandBuffers&) = delete;
  BandBuffers& operator=(const BandBuffers&) = delete;

  [[nodiscard]] bool Obtained() const { return obtained_; }
  // A free slot for a chunk starting at row `firstRow`, or -1 when every
  // slot is taken.
  int Claim(std::int32_t firstRow);
  void Give(int slot);
  [[nodiscard]] PackedPixel* Memory(int slot) const { return memory_[slot]; }
  [[nodiscard]] WindowState& State(int slot) { return state_[slot]; }

 private:
  PackedPixel* memory_[kMaxSlots] = {};
  WindowState state_[kMaxSlots];
  int slots_ = 0;
  bool obtained_ = false;
  std::atomic<std::uint64_t> taken_{0};
};

#ifdef KESSROND_FAULT_HOOKS
// Fault-injection builds only: replaces the allocator behind the windows
// (null restores malloc), so tests can make a request fail.
using BandAllocator = void* (*)(std::size_t bytes);
void SetBandAllocatorForTesting(BandAllocator allocator);
#endif

// `buffer` seen as rows firstRow.. of a width-wide image: the pointer that
// pixel index i of the image maps to buffer[i - firstRow * width] from. Formed
// as an address, never dereferenced outside the buffer.
inline PackedPixel* RowsFrom(PackedPixel* buffer, std::int32_t firstRow, std::int32_t width) {
  const std::uintptr_t shift = static_cast<std::uintptr_t>(firstRow) *
                               static_cast<std::uintptr_t>(width) * sizeof(PackedPixel);
  return reinterpret_cast<PackedPixel*>(reinterpret_cast<std::uintptr_t>(buffer) - shift);
}

}  // namespace kessrond
