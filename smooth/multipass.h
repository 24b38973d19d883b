// What the three multi-pass blurs share: the checks and scratch images
// around the passes, the power-of-two sample count, and running the passes
// from one scratch image into the other.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/convert.h"
#include "common/image_size.h"
#include "common/kernel_level.h"
#include "common/parallel_blocks.h"
#include "common/pixel.h"
#include "common/scratch.h"
#include "smooth/bands.h"

namespace kessrond {

// ln(x) / ln 2, both natural logarithms, as the sample counts are derived.
inline double Log2Quotient(double x) { return std::log(x) / std::log(2.0); }

// 2^exponent through the truncating conversion: 0 for exponents of -1 and
// below, -2147483648 for 31 and above or a NaN.
inline std::int32_t PowerOfTwoCount(double exponent) { return TruncToInt(std::pow(2.0, exponent)); }

// Radius estimate of the bilinear rotational blur and the radial blur. The
// squared distance T from the centre to the top-left corner enters both
// maxima (not cx^2 in one and cy^2 in the other), so R is in general larger
// than the distance to the farthest corner: 9 x 7 centred gives sqrt(65).
inline double TopLeftRadiusEstimate(double cx, double cy, std::int32_t width, std::int32_t height) {
  const double t = cx * cx + cy * cy;
  const double ex = (cx - width) * (cx - width);
  const double ey = (cy - height) * (cy - height);
  const double a = t > ex ? t : ex;
  const double b = ey < t ? t : ey;
  return std::sqrt(a + b);
}

// One output field of a real-valued combine: the truncating conversion,
// kept to 0..255 so that a meaningless value (a NaN, or weights from a tap
// whose position lies beyond the 32-bit range) cannot spill into the
// neighbouring fields. Sound inputs already lie in 0..255.
inline std::uint32_t TruncatedField(double v) {
  return static_cast<std::uint32_t>(Clamp(TruncToInt(v), 0, 255));
}

inline PackedPixel PackTruncated(double alpha, double ch2, double ch1, double ch0) {
  return Pack(TruncatedField(alpha), TruncatedField(ch2), TruncatedField(ch1), TruncatedField(ch0));
}

// Number of passes of a sample count N = 2^k (N >= 2).
inline int PassCount(std::int32_t samples) {
  int passes = 0;
  for (std::int32_t m = samples; m >= 2; m /= 2) ++passes;
  return passes;
}

// The `block` of RunInPlaceBlur for a blur whose vectorised code is
// `Fast(level, values, input, output, begin, end)` (false, having done
// nothing, where it does not apply) and whose reference kernel writes pixel
// i with `Kernel(values, input, output, i)`: the vectorised code where the
// processor has it, the reference kernel otherwise; the same words either way.
template <auto Fast, auto Kernel>
auto FastOrReferenceBlock(KernelLevel level) {
  return [level](const auto& values, const PackedPixel* in, PackedPixel* out, std::int32_t begin,
                 std::int32_t end) {
    if (Fast(level, values, in, out, begin, end)) return;
    for (std::int32_t i = begin; i < end; ++i) Kernel(values, in, out, i);
  };
}

// The run of fused passes for one thread's chunk of rows: the last pass of
// the run writes rows [r0, r1) of `out`, bandRows at a time; each pass j
// before it is computed into its window a band at a time as the pass after
// it needs the rows, from the window of pass j - 1 (from `in` for the first
// pass of the run). Rows no pass needs any more are dropped from the top of
// a window; when a window is full, the rows it keeps move to its start.
template <class Values, class Block>
class FusedRun {
 public:
  FusedRun(const FusionPlan& plan, const Values* values, const Block& block, const PackedPixel* in,
           PackedPixel* out, std::int32_t width, std::int32_t height, PackedPixel* memory,
           WindowState& state)
      : p_(plan),
        values_(values),
        block_(block),
        in_(in),
        out_(out),
        width_(width),
        height_(height),
        state_(state) {
    std::size_t offset = 0;
    for (int j = p_.first; j < p_.last; ++j) {
      window_[j] = memory + offset;
      offset += static_cast<std::size_t>(p_.window[j]) * static_cast<std::size_t>(width);
    }
  }

  void Rows(std::int32_t r0, std::int32_t r1) {
    if (state_.next.load(std::memory_order_relaxed) != r0) {
      // Nothing held that these rows follow on: each pass starts at the
      // first row the run's last pass reads of it for row r0.
      for (int j = p_.first; j < p_.last; ++j) {
        const std::int32_t start = r0 - p_.halo[j] > 0 ? r0 - p_.halo[j] : 0;
        state_.origin[j] = state_.lo[j] = state_.top[j] = start;
      }
    }
    state_.next.store(r1, std::memory_order_relaxed);
    const int g = p_.last;
    for (std::int32_t t = r0; t < r1; t += p_.bandRows) {
      const std::int32_t e = t + p_.bandRows < r1 ? t + p_.bandRows : r1;
      if (p_.first == g) {
        block_(values_[g - 1], in_, out_, t * width_, e * width_);
        continue;
      }
      Ensure(g - 1, Below(e + p_.reach[g]), Above(t - p_.reach[g]));
      block_(values_[g - 1], Rows(g - 1), out_, t * width_, e * width_);
    }
  }

 private:
  std::int32_t Below(std::int32_t row) const { return row < height_ ? row : height_; }
  static std::int32_t Above(std::int32_t row) { return row > 0 ? row : 0; }
  PackedPixel* Rows(int j) const { return RowsFrom(window_[j], state_.origin[j], width_); }

  // Rows of pass j up to `upto` (exclusive) computed; the ones above `keep`
  // are not read any more.
  void Ensure(int j, std::int32_t upto, std::int32_t keep) {
    std::int32_t& origin = state_.origin[j];
    std::int32_t& lo = state_.lo[j];
    std::int32_t& top = state_.top[j];
    if (keep > top) {
      origin = lo = top = keep;  // the rows between are read by no one
    } else if (keep > lo) {
      lo = keep;
    }
    while (top < upto) {
      const std::int32_t e = top + p_.bandRows < upto ? top + p_.bandRows : upto;
      if (j > p_.first) Ensure(j - 1, Below(e + p_.reach[j]), Above(top - p_.reach[j]));
      if (e - origin > p_.window[j]) {
        std::memmove(window_[j], window_[j] + static_cast<std::size_t>(lo - origin) * width_,
                     static_cast<std::size_t>(top - lo) * width_ * sizeof(PackedPixel));
        origin = lo;
      }
      block_(values_[j - 1], j > p_.first ? Rows(j - 1) : in_, Rows(j), top * width_, e * width_);
      top = e;
    }
  }

  const FusionPlan& p_;
  const Values* values_;
  const Block& block_;
  const PackedPixel* in_;
  PackedPixel* out_;
  std::int32_t width_, height_;
  WindowState& state_;
  PackedPixel* window_[kMaxPasses + 1] = {};
};

// Passes 1 .. passes of a blur with the run fusion.first .. fusion.last
// fused (smooth/bands.h); the steps take turns between `buffer` and `image`
// as RunInPlaceBlur describes. Returns false only if a chunk found neither
// a free slot nor memory for one, which the slots' count rules out.
template <class Values, class Block>
bool RunFusedSteps(PackedPixel* buffer, PackedPixel* image, std::int32_t width, std::int32_t height,
                   const FusionPlan& fusion, BandBuffers& buffers, const Values* values, int passes,
                   const Block& block) {
  const int before = fusion.first - 1;
  const int steps = before + 1 + (passes - fusion.last);
  const int phases = steps % 2 == 1 ? steps + 1 : steps;
  const std::int32_t itemRows = fusion.itemRows;
  const std::int32_t items = (height + itemRows - 1) / itemRows;
  std::atomic<bool> lost{false};
  const std::int32_t n = width * height;
  // Whole passes go in chunks of pixels, as one pass at a time does; the
  // fused run in bands.
  const auto wholeSteps = [&](int firstStep, int lastStep) {
    ParallelPhases(lastStep - firstStep + 1, n, 1,
                   [&](int phase, std::int32_t begin, std::int32_t end) {
                     const int step = firstStep + phase;
                     if (step > steps) {
                       CopyPixels(buffer, image, begin, end);
                       return;
                     }
                     const bool odd = step % 2 == 1;
                     const int j = step <= before ? step : fusion.last + (step - before - 1);
                     block(values[j - 1], odd ? buffer : image, odd ? image : buffer, begin, end);
                   });
  };
  // Progress counts passes: the fused run makes several in one sweep.
  const double total = passes + (phases - steps), fused = fusion.last - fusion.first + 1;
  SetProgressSpan(0, before / total);
  wholeSteps(1, before);
  SetProgressSpan(before / total, (before + fused) / total);
  const bool odd = (before + 1) % 2 == 1;
  const PackedPixel* const in = odd ? buffer : image;
  PackedPixel* const out = odd ? image : buffer;
  const std::size_t windowPixels =
      static_cast<std::size_t>(fusion.windowRows) * static_cast<std::size_t>(width);
  ParallelPhases(
      1, items, itemRows * width, [&](int, std::int32_t firstItem, std::int32_t endItem) {
        const std::int32_t r0 = firstItem * itemRows;
        const std::int32_t r1 = endItem >= items ? height : endItem * itemRows;
        const int slot = buffers.Claim(r0);
        if (slot >= 0) {
          FusedRun<Values, Block>(fusion, values, block, in, out, width, height,
                                  buffers.Memory(slot), buffers.State(slot))
              .Rows(r0, r1);
          buffers.Give(slot);
          return;
        }
        WindowState state;
        PackedPixel* const memory = static_cast<PackedPixel*>(
            std::malloc((windowPixels > 0 ? windowPixels : 1) * sizeof(PackedPixel)));
        if (memory) {
          FusedRun<Values, Block>(fusion, values, block, in, out, width, height, memory, state)
              .Rows(r0, r1);
        } else {
          lost.store(true, std::memory_order_relaxed);
        }
        std::free(memory);
      });
  SetProgressSpan((before + fused) / total, 1);
  wholeSteps(before + 2, phases);
  SetProgressSpan(0, 1);
  return !lost.load();
}

// The frame of an in-place multi-pass blur. `plan(n)` derives the per-call
// values and returns the sample count N (0 or below: early out, buffer
// untouched; N = 1 is raised to 2). `passValues(j, N)` then gives the
// per-pass values of pass j = 1 .. log2 N (N >> j is the halving pass
// counter), all of them computed on the calling thread, in ascending j,
// before the passes start. `block(values, input, output, begin, end)`
// writes output pixels [begin, end) of a pass; `reach(values)` bounds the
// rows it reads (smooth/bands.h). Each pass starts once the rows it reads
// are written: whole passes once the previous one is, all in one call of
// the parallel loops, and a run of passes of short reach is one sweep over
// bands of rows (smooth/bands.h) between the whole passes before and after
// it. The steps (whole
// passes, or such a run) take turns between the caller's buffer and the
// first scratch image: the first step reads the buffer, odd steps write the
// scratch image and even ones the buffer, and after an odd number of steps
// a copy brings the last one back. Only one block is ever touched, so a
// call pays the first touch of fresh pages for one image, not two. Returns
// false only when the scratch images could not be obtained.
template <class Plan, class PassValues, class Block, class Reach>
[[nodiscard]] bool RunInPlaceBlur(PackedPixel* buffer, std::int32_t width, std::int32_t height,
                                  double amount, const Plan& plan, const PassValues& passValues,
                                  const Block& block, const Reach& reach) {
  const std::int32_t n = CheckedPixelCount(width, height);
  if (n < 0 || (n > 0 && buffer == nullptr)) return true;  // touches no memory
  ScratchImages scratch(n);
  if (!scratch.Obtained()) return false;
  if (amount == 0 || n == 0) return true;
  std::int32_t samples = plan(n);
  if (samples <= 0) return true;
  if (samples < 2) samples = 2;
  const int passes = PassCount(samples);  // 1 to 30
  std::array<decltype(passValues(1, samples)), 31> values;
  for (int j = 1; j <= passes; ++j) values[j - 1] = passValues(j, samples);
  PackedPixel* const image = scratch.First();

  std::int32_t reaches[kMaxPasses];
  for (int j = 1; j <= passes; ++j) reaches[j - 1] = reach(values[j - 1]);
  const int team = TeamCap();
  const FusionPlan fusion = PlanFusion(reaches, passes, width, height, team);
  if (fusion.Fuses()) {
    // One set of windows for each thread that can work on the call at once.
    const std::int32_t items = (height + fusion.itemRows - 1) / fusion.itemRows;
    // (The slots' states are kilobytes: on the heap, as a host thread's
    // stack may be small.)
    const std::unique_ptr<BandBuffers> buffers(new (std::nothrow) BandBuffers(
        items < team ? items : team,
        static_cast<std::size_t>(fusion.windowRows > 0 ? fusion.windowRows : 1) *
            static_cast<std::size_t>(width)));
    // Without the band buffers the passes run one at a time, as below.
    if (buffers && buffers->Obtained())
      return RunFusedSteps(buffer, image, width, height, fusion, *buffers, values.data(), passes,
                           block);
  }

  // An odd number of passes ends in the scratch image: one more phase
  // copies it back.
  const int phases = passes % 2 == 1 ? passes + 1 : passes;
  ParallelPhases(phases, n, 1, [&](int phase, std::int32_t begin, std::int32_t end) {
    const int j = phase + 1;
    if (j > passes) {
      CopyPixels(buffer, image, begin, end);
      return;
    }
    const bool odd = j % 2 == 1;
    block(values[j - 1], odd ? buffer : image, odd ? image : buffer, begin, end);
  });
  return true;
}

}  // namespace kessrond
