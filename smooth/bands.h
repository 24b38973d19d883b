// Passes of a multi-pass blur run as one sweep over bands of rows. A pass
// whose taps stay within a few rows of the pixel (its reach) need not wait
// for the whole image of the pass before: a band of it needs only the rows
// of the previous pass within that reach. So a run of such passes is done
// band by band: each band computes the passes of the run for its rows plus
// the halo rows the later passes of the run read, in two small buffers of
// its own that stay in the core's caches, reading the image the pass before
// the run wrote and writing the image the last pass of the run writes. The
// halo rows are computed again by the neighbouring band; no band ever waits
// for another. Every pixel still reads the same pixels of the pass before,
// with the same arithmetic: only the order of the work changes.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/pixel.h"

namespace kessrond {

// A reach that cannot be bounded small: such a pass is never fused.
constexpr std::int32_t kUnboundedReach = -1;

// The reach of a pass whose taps lie at most `displacement` rows (in exact
// arithmetic) from the row of the pixel: rounding to the nearest row or
// taking the row below for a bilinear tap adds one, and one more covers the
// rounding of the tap positions in double precision (below 2^-16 of a row
// for centres below 2^30). Unbounded for a NaN or a displacement of 2^20
// rows and more.
inline std::int32_t ReachOf(double displacement) {
  if (!(displacement >= 0 && displacement < 0x1p20)) return kUnboundedReach;
  return static_cast<std::int32_t>(std::ceil(displacement)) + 2;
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
// when first > last) over bands of bandRows rows. halo[j] is the number of
// rows of pass j computed above and below a band (0 for the last one), and
// bufferRows the rows each of a band's two buffers holds.
struct FusionPlan {
  int first = 1, last = 0;
  std::int32_t bandRows = 0;
  std::int32_t bufferRows = 0;
  std::int32_t halo[kMaxPasses + 1] = {};
  [[nodiscard]] bool Fuses() const { return first <= last; }
};

// The plan for `passes` passes of a width x height image, reach[j - 1]
// being the reach of pass j; `threads` is how many threads the call may
// have at most (more bands than that keep them busy).
FusionPlan PlanFusion(const std::int32_t* reach, int passes, std::int32_t width, std::int32_t height,
                      int threads);

// The most threads a call can have: the processors, at most 64.
int MaxTeamThreads();

// The buffers of the bands that are being computed at one time: one pair per
// slot, each buffer of `pixels` pixels, all obtained at once (and released
// together). A band claims a free slot and gives it back when done; there
// are as many slots as threads can be inside a call at once (or bands), so
// a claim always finds one and never waits.
class BandBuffers {
 public:
  static constexpr int kMaxSlots = 64;
  BandBuffers(int slots, std::size_t pixels);
  ~BandBuffers();
  BandBuffers(const BandBuffers&) = delete;
  BandBuffers& operator=(const BandBuffers&) = delete;

  [[nodiscard]] bool Obtained() const { return obtained_; }
  // A free slot, or -1 when every slot is taken.
  int Claim();
  void Give(int slot);
  [[nodiscard]] PackedPixel* Buffer(int slot, int which) const { return buffers_[2 * slot + which]; }

 private:
  PackedPixel* buffers_[2 * kMaxSlots] = {};
  int slots_ = 0;
  bool obtained_ = false;
  std::atomic<std::uint64_t> taken_{0};
};

// `buffer` seen as rows firstRow.. of a width-wide image: the pointer that
// pixel index i of the image maps to buffer[i - firstRow * width] from. Formed
// as an address, never dereferenced outside the buffer.
inline PackedPixel* RowsFrom(PackedPixel* buffer, std::int32_t firstRow, std::int32_t width) {
  const std::uintptr_t shift =
      static_cast<std::uintptr_t>(firstRow) * static_cast<std::uintptr_t>(width) * sizeof(PackedPixel);
  return reinterpret_cast<PackedPixel*>(reinterpret_cast<std::uintptr_t>(buffer) - shift);
}

}  // namespace kessrond
