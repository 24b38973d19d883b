// The public face's calls: each filter by its number or its name over the
// caller's images (with their strides), the questions about a call, and the
// library's own settings. Every call here ends in CallFilter, the same
// call of the core that the Lua module makes, so both faces give the same
// words for the same arguments.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "api/filter_call.h"
#include "api/signatures.h"
#include "common/convert.h"
#include "common/image_size.h"
#include "common/kernel_level.h"
#include "common/os_threads.h"
#include "common/parallel.h"
#include "common/scratch.h"
#include "kessrond/kessrond.h"
#include "smooth/multipass.h"
#include "smooth/passes.h"

namespace kessrond {
namespace {

static_assert(sizeof(kessrond_pixel) == sizeof(PackedPixel));

// The call's arguments by position, as the module would read them: the
// image size, then `params` after it (an integer truncated), 0 past
// `count`. The pixel positions are left null.
CallValues ValuesOf(const Signature& s, std::int32_t width, std::int32_t height,
                    const double* params, std::size_t count) {
  CallValues v{};
  v.integers[s.width] = width;
  v.integers[s.height] = height;
  for (int pos = s.height + 1; pos <= s.arity; ++pos) {
    const std::size_t i = static_cast<std::size_t>(pos - s.height - 1);
    const double value = i < count ? params[i] : 0;
    if (s.At(pos).kind == ArgKind::kInteger)
      v.integers[pos] = TruncToInt(value);
    else
      v.numbers[pos] = value;
  }
  return v;
}

double NumberNamed(const Signature& s, const CallValues& v, std::string_view name) {
  return v.numbers[s.PositionOf(name)];
}

bool IsEarlyOut(const Signature& s, const CallValues& v) { return v.numbers[s.amount] == 0; }

// The sample count N a multi-pass blur derives (0 or below: it leaves the
// image as it is); `known` is false for the single-pass filters.
std::int32_t SampleCount(std::size_t id, const CallValues& v, std::int32_t width,
                         std::int32_t height, bool& known) {
  const Signature& s = kSignatures[id];
  known = true;
  const double offsetX = NumberNamed(s, v, "offsetX"), offsetY = NumberNamed(s, v, "offsetY");
  switch (id) {
    case KESSROND_ROT_BLUR_L:
      return RotBlurLSampleCount(width, height, NumberNamed(s, v, "angle"), offsetX, offsetY,
                                 NumberNamed(s, v, "stepExponent"));
    case KESSROND_ROT_BLUR_S:
      return RotBlurSSampleCount(width, height, NumberNamed(s, v, "angle"), offsetX, offsetY,
                                 NumberNamed(s, v, "stepExponent"));
    case KESSROND_RAD_BLUR:
      return RadBlurSampleCount(width, height, NumberNamed(s, v, "amount"), offsetX, offsetY,
                                NumberNamed(s, v, "zoomBias"));
    default:
      known = false;
      return 0;
  }
}

// What a call with these parameters will do, as the core decides it before
// touching a pixel: whether it leaves the image as it is, and how many passes
// a multi-pass blur makes (0 for the single-pass filters and early outs).
struct CallPlan {
  bool unchanged = true;
  int passes = 0;
};

CallPlan PlanOf(std::size_t id, std::int32_t width, std::int32_t height, const double* params,
                std::size_t count) {
  if (CheckedPixelCount(width, height) <= 0) return {};
  const Signature& s = kSignatures[id];
  const CallValues v = ValuesOf(s, width, height, params, count);
  if (IsEarlyOut(s, v)) return {};
  bool known = false;
  const std::int32_t samples = SampleCount(id, v, width, height, known);
  if (!known) return {false, 0};
  if (samples <= 0) return {};
  // The nearest-sample blur's only pass with two samples may turn both taps
  // by 0, taking every pixel from itself.
  const bool still = id == KESSROND_ROT_BLUR_L && samples <= 2 &&
                     RotBlurLPassLeavesImage(RotBlurLPassValues(
                         width, height, NumberNamed(s, v, "angle"), NumberNamed(s, v, "offsetX"),
                         NumberNamed(s, v, "offsetY"), NumberNamed(s, v, "bias"), 1, 2));
  return {still, PassCount(samples < 2 ? 2 : samples)};
}

// Whether the arguments name a filter and carry their parameters.
bool Known(kessrond_filter filter, const double* params, std::size_t count) {
  return static_cast<unsigned>(filter) < kFilterCount && (params != nullptr || count == 0);
}

// Rows of `width` pixels from one image into another; the padding of
// either is never touched.
// Rows of `width` pixels from one image into another, on the library's
// threads; the padding of either is never touched.
void CopyRows(PackedPixel* to, std::ptrdiff_t toStride, const PackedPixel* from,
              std::ptrdiff_t fromStride, std::int32_t width, std::int32_t height) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(PackedPixel);
  ParallelRows(height, width, [&](std::int32_t y) {
    std::memcpy(to + y * toStride, from + y * fromStride, rowBytes);
  });
}

// The filter of the table on `v`, reporting to `progress` when it is there.
CallResult Filter(std::size_t id, const CallValues& v, CallProgress* progress) {
  CallProgress* const outer = SetCallProgress(progress);
  const CallResult r = CallFilter(id, v);
  SetCallProgress(outer);
  return r;
}

// A stride for a W x H image (W and H at least 1): 0 is W; below W, or rows
// whose last pixel lies beyond the address range, cannot be taken.
bool TakeStride(std::ptrdiff_t& stride, std::int32_t width, std::int32_t height) {
  if (stride == 0) stride = width;
  if (stride < width) return false;
  return height == 1 || stride <= (PTRDIFF_MAX - width) / (height - 1);
}

// The bytes an image's rows span, for the overlap test.
std::uintptr_t SpanEnd(const PackedPixel* image, std::ptrdiff_t stride, std::int32_t width,
                       std::int32_t height) {
  return reinterpret_cast<std::uintptr_t>(image) +
         (static_cast<std::uintptr_t>(height - 1) * static_cast<std::uintptr_t>(stride) +
          static_cast<std::uintptr_t>(width)) *
             sizeof(PackedPixel);
}

bool Overlap(const PackedPixel* a, std::ptrdiff_t aStride, const PackedPixel* b,
             std::ptrdiff_t bStride, std::int32_t width, std::int32_t height) {
  const auto a0 = reinterpret_cast<std::uintptr_t>(a), b0 = reinterpret_cast<std::uintptr_t>(b);
  return a0 < SpanEnd(b, bStride, width, height) && b0 < SpanEnd(a, aStride, width, height);
}

// A packed image of n pixels for the duration of a call (kept for the
// next calls, as the scratch images are); get() is null when the memory is
// not there.
using Temporary = std::optional<ScratchImage>;

kessrond_status Apply(kessrond_filter filter, const PackedPixel* source,
                      std::ptrdiff_t sourceStride, PackedPixel* destination,
                      std::ptrdiff_t destinationStride, std::int32_t width, std::int32_t height,
                      const double* params, std::size_t count, const PackedPixel** result,
                      CallProgress* progress) {
  const std::size_t id = static_cast<std::size_t>(filter);
  const Signature& s = kSignatures[id];
  // What *result says when nothing is written.
  const PackedPixel* const untouched = s.InPlace() ? destination : source;
  if (result) *result = untouched;
  const std::int32_t n = CheckedPixelCount(width, height);
  if (n < 0) return KESSROND_ERROR_SIZE;
  CallValues v = ValuesOf(s, width, height, params, count);
  if (n == 0) {
    // An empty image: nothing to write; the answer is the core's.
    v.pixels[1] = s.InPlace() ? destination : const_cast<PackedPixel*>(source);
    v.pixels[2] = destination;
    const CallResult r = CallFilter(id, v);
    if (result) *result = r.image;
    return KESSROND_OK;
  }
  if (destination == nullptr || (!s.InPlace() && source == nullptr)) return KESSROND_ERROR_ARGUMENT;
  if (!TakeStride(destinationStride, width, height)) return KESSROND_ERROR_SIZE;
  if (source != nullptr && !TakeStride(sourceStride, width, height)) return KESSROND_ERROR_SIZE;

  if (s.InPlace()) {
    // The core blurs one packed buffer: the destination itself when it is
    // packed and holds the input, otherwise a packed copy of the input,
    // unpacked into the destination once the blur has succeeded. A call
    // that may be stopped always works on a copy.
    const bool copyIn = source != nullptr && source != destination;
    Temporary packed;
    PackedPixel* buffer = destination;
    if (copyIn || destinationStride != width || progress != nullptr) {
      packed.emplace(n);
      if (packed->get() == nullptr) return KESSROND_ERROR_MEMORY;
      if (copyIn)
        CopyRows(packed->get(), width, source, sourceStride, width, height);
      else
        CopyRows(packed->get(), width, destination, destinationStride, width, height);
      buffer = packed->get();
    }
    v.pixels[1] = buffer;
    if (!Filter(id, v, progress).obtained) return KESSROND_ERROR_MEMORY;
    if (progress != nullptr && progress->stopped) return KESSROND_CANCELLED;
    if (packed) CopyRows(destination, destinationStride, packed->get(), width, width, height);
    return KESSROND_OK;
  }

  // Two buffers. A source that shares memory with the destination is read
  // from a copy, so the filter never reads what it has written.
  const bool overlap = Overlap(source, sourceStride, destination, destinationStride, width, height);
  if (IsEarlyOut(s, v)) {
    if (result) {
      *result = source;
      return KESSROND_OK;
    }
    if (source == destination && sourceStride == destinationStride) return KESSROND_OK;
    if (!overlap) {
      CopyRows(destination, destinationStride, source, sourceStride, width, height);
      return KESSROND_OK;
    }
  }
  Temporary packedSource, packedDestination;
  const PackedPixel* in = source;
  PackedPixel* out = destination;
  if (overlap || sourceStride != width) {
    packedSource.emplace(n);
    if (packedSource->get() == nullptr) return KESSROND_ERROR_MEMORY;
    CopyRows(packedSource->get(), width, source, sourceStride, width, height);
    in = packedSource->get();
  }
  if (destinationStride != width || progress != nullptr) {
    packedDestination.emplace(n);
    if (packedDestination->get() == nullptr) return KESSROND_ERROR_MEMORY;
    out = packedDestination->get();
  }
  v.pixels[1] = const_cast<PackedPixel*>(in);
  v.pixels[2] = out;
  const CallResult r = Filter(id, v, progress);
  if (progress != nullptr && progress->stopped) return KESSROND_CANCELLED;
  if (r.image != out) {
    // The core's early out: the input is the result.
    if (result) {
      *result = source;
      return KESSROND_OK;
    }
    CopyRows(destination, destinationStride, in, in == source ? sourceStride : width, width,
             height);
    return KESSROND_OK;
  }
  if (out != destination) CopyRows(destination, destinationStride, out, width, width, height);
  if (result) *result = destination;
  return KESSROND_OK;
}

// Whether every pixel of the image has alpha 255.
bool Opaque(const PackedPixel* image, std::ptrdiff_t stride, std::int32_t width,
            std::int32_t height) {
  if (stride == 0) stride = width;
  for (std::int32_t y = 0; y < height; ++y) {
    const PackedPixel* row = image + y * stride;
    for (std::int32_t x = 0; x < width; ++x)
      if ((row[x] >> 24) != 0xFFu) return false;
  }
  return true;
}

void MakeOpaque(PackedPixel* image, std::ptrdiff_t stride, std::int32_t width,
                std::int32_t height) {
  if (stride == 0) stride = width;
  for (std::int32_t y = 0; y < height; ++y) {
    PackedPixel* row = image + y * stride;
    for (std::int32_t x = 0; x < width; ++x) row[x] |= 0xFF000000u;
  }
}

}  // namespace
}  // namespace kessrond

using kessrond::PackedPixel;

extern "C" {

namespace kessrond {
namespace {

kessrond_status CheckedApply(kessrond_filter filter, const kessrond_pixel* source,
                             ptrdiff_t source_stride, kessrond_pixel* destination,
                             ptrdiff_t destination_stride, int32_t width, int32_t height,
                             const double* params, size_t param_count,
                             const kessrond_pixel** result, CallProgress* progress) {
  const DefaultFloatingPoint fp;  // the caller's rounding mode is not the filters'
  if (!Known(filter, params, param_count)) {
    if (result) *result = source ? source : destination;
    return KESSROND_ERROR_ARGUMENT;
  }
  // Off for the whole call (the reads of the CPU limits open files) and
  // restored after it, outside any destructor.
  const int cancel = DisableCancel();
  kessrond_status status;
  try {
    status = Apply(filter, source, source_stride, destination, destination_stride, width, height,
                   params, param_count, result, progress);
  } catch (const std::exception&) {
    // Nothing below throws but a failed allocation; no exception leaves the
    // library. The unwind of a thread that ends (pthread_exit, cancellation)
    // is no std::exception: it goes on through, never swallowed.
    status = KESSROND_ERROR_MEMORY;
  }
  RestoreCancel(cancel);
  return status;
}

}  // namespace
}  // namespace kessrond

kessrond_status kessrond_apply(kessrond_filter filter, const kessrond_pixel* source,
                               ptrdiff_t source_stride, kessrond_pixel* destination,
                               ptrdiff_t destination_stride, int32_t width, int32_t height,
                               const double* params, size_t param_count,
                               const kessrond_pixel** result) {
  return kessrond::CheckedApply(filter, source, source_stride, destination, destination_stride,
                                width, height, params, param_count, result, nullptr);
}

kessrond_status kessrond_apply_with(kessrond_filter filter, const kessrond_pixel* source,
                                    ptrdiff_t source_stride, kessrond_pixel* destination,
                                    ptrdiff_t destination_stride, int32_t width, int32_t height,
                                    const double* params, size_t param_count,
                                    const kessrond_pixel** result,
                                    const kessrond_call_options* options) {
  const auto covers = [options](std::size_t end) {
    return options != nullptr && options->size >= end;
  };
  const unsigned flags =
      covers(offsetof(kessrond_call_options, flags) + sizeof(unsigned)) ? options->flags : 0u;
  kessrond::CallProgress progress{nullptr, nullptr};
  if (covers(offsetof(kessrond_call_options, user_data) + sizeof(void*)) &&
      options->progress != nullptr)
    progress = {options->progress, options->user_data};
  // An opaque input is told before the call, which may overwrite it in place.
  // (Only an input whose stride the call would take: the others are refused
  // and must not be read.)
  const kessrond_pixel* const input = source != nullptr ? source : destination;
  const ptrdiff_t inputStride = source != nullptr ? source_stride : destination_stride;
  const bool keepOpaque = (flags & KESSROND_KEEP_OPAQUE) != 0 && input != nullptr &&
                          kessrond::CheckedPixelCount(width, height) > 0 &&
                          (inputStride == 0 || inputStride >= width) &&
                          kessrond::Opaque(input, inputStride, width, height);
  // Without a result pointer the destination always holds the result.
  const kessrond_pixel* holder = destination;
  const kessrond_status status =
      kessrond::CheckedApply(filter, source, source_stride, destination, destination_stride, width,
                             height, params, param_count, result != nullptr ? &holder : nullptr,
                             progress.report != nullptr ? &progress : nullptr);
  if (result) *result = holder;
  if (status == KESSROND_OK && keepOpaque && holder == destination)
    kessrond::MakeOpaque(destination, destination_stride, width, height);
  return status;
}

kessrond_status kessrond_rot_blur_l(kessrond_pixel* buffer, int32_t width, int32_t height,
                                    ptrdiff_t stride, double angle, double offset_x,
                                    double offset_y, double bias, double step_exponent) {
  const double p[] = {angle, offset_x, offset_y, bias, step_exponent};
  return kessrond_apply(KESSROND_ROT_BLUR_L, nullptr, 0, buffer, stride, width, height, p, 5,
                        nullptr);
}

kessrond_status kessrond_rot_blur_s(kessrond_pixel* buffer, int32_t width, int32_t height,
                                    ptrdiff_t stride, double angle, double offset_x,
                                    double offset_y, double bias, double step_exponent) {
  const double p[] = {angle, offset_x, offset_y, bias, step_exponent};
  return kessrond_apply(KESSROND_ROT_BLUR_S, nullptr, 0, buffer, stride, width, height, p, 5,
                        nullptr);
}

kessrond_status kessrond_rad_blur(kessrond_pixel* buffer, int32_t width, int32_t height,
                                  ptrdiff_t stride, double amount, double offset_x, double offset_y,
                                  double zoom_bias) {
  const double p[] = {amount, offset_x, offset_y, zoom_bias};
  return kessrond_apply(KESSROND_RAD_BLUR, nullptr, 0, buffer, stride, width, height, p, 4,
                        nullptr);
}

kessrond_status kessrond_rot_hard_blur(const kessrond_pixel* source, ptrdiff_t source_stride,
                                       kessrond_pixel* destination, ptrdiff_t destination_stride,
                                       int32_t width, int32_t height, double angle, double radius,
                                       double offset_x, double offset_y, int32_t count,
                                       double uniformity, double curve, double balance,
                                       int32_t seed) {
  const double p[] = {angle,
                      radius,
                      offset_x,
                      offset_y,
                      static_cast<double>(count),
                      uniformity,
                      curve,
                      balance,
                      static_cast<double>(seed)};
  return kessrond_apply(KESSROND_ROT_HARD_BLUR, source, source_stride, destination,
                        destination_stride, width, height, p, 9, nullptr);
}

kessrond_status kessrond_whirlpool(const kessrond_pixel* source, ptrdiff_t source_stride,
                                   kessrond_pixel* destination, ptrdiff_t destination_stride,
                                   int32_t width, int32_t height, double angle, double radius,
                                   int32_t offset_x, int32_t offset_y, int32_t mode) {
  const double p[] = {angle, radius, static_cast<double>(offset_x), static_cast<double>(offset_y),
                      static_cast<double>(mode)};
  return kessrond_apply(KESSROND_WHIRLPOOL, source, source_stride, destination, destination_stride,
                        width, height, p, 5, nullptr);
}

kessrond_status kessrond_rad_hard_blur(const kessrond_pixel* source, ptrdiff_t source_stride,
                                       kessrond_pixel* destination, ptrdiff_t destination_stride,
                                       int32_t width, int32_t height, double strength,
                                       double offset_x, double offset_y, int32_t count,
                                       double uniformity, double curve, double balance,
                                       int32_t seed) {
  const double p[] = {strength,   offset_x, offset_y, static_cast<double>(count),
                      uniformity, curve,    balance,  static_cast<double>(seed)};
  return kessrond_apply(KESSROND_RAD_HARD_BLUR, source, source_stride, destination,
                        destination_stride, width, height, p, 8, nullptr);
}

kessrond_status kessrond_dir_hard_blur(const kessrond_pixel* source, ptrdiff_t source_stride,
                                       kessrond_pixel* destination, ptrdiff_t destination_stride,
                                       int32_t width, int32_t height, double strength,
                                       int32_t segment_width, double direction, double uniformity,
                                       double curve, double balance, int32_t seed) {
  const double p[] = {strength, static_cast<double>(segment_width), direction, uniformity, curve,
                      balance,  static_cast<double>(seed)};
  return kessrond_apply(KESSROND_DIR_HARD_BLUR, source, source_stride, destination,
                        destination_stride, width, height, p, 7, nullptr);
}

int kessrond_leaves_unchanged(kessrond_filter filter, int32_t width, int32_t height,
                              const double* params, size_t param_count) {
  if (!kessrond::Known(filter, params, param_count)) return 0;
  const kessrond::DefaultFloatingPoint fp;
  return kessrond::PlanOf(static_cast<std::size_t>(filter), width, height, params, param_count)
      .unchanged;
}

int kessrond_pass_count(kessrond_filter filter, int32_t width, int32_t height, const double* params,
                        size_t param_count) {
  if (!kessrond::Known(filter, params, param_count)) return 0;
  const kessrond::DefaultFloatingPoint fp;
  return kessrond::PlanOf(static_cast<std::size_t>(filter), width, height, params, param_count)
      .passes;
}

int32_t kessrond_truncate(double v) { return kessrond::TruncToInt(v); }

#define KESSROND_STRING2(x) #x
#define KESSROND_STRING(x) KESSROND_STRING2(x)

const char* kessrond_version(void) {
  return KESSROND_STRING(KESSROND_VERSION_MAJOR) "." KESSROND_STRING(
      KESSROND_VERSION_MINOR) "." KESSROND_STRING(KESSROND_VERSION_PATCH);
}

const char* kessrond_kernel_level(void) {
  return kessrond::KernelLevelName(kessrond::ActiveKernelLevel());
}

const char* kessrond_status_text(kessrond_status status) {
  switch (status) {
    case KESSROND_OK:
      return "done";
    case KESSROND_ERROR_SIZE:
      return "image too large, or a size or stride the filter cannot take";
    case KESSROND_ERROR_MEMORY:
      return "out of memory";
    case KESSROND_ERROR_ARGUMENT:
      return "invalid argument: a missing image, an unknown filter or missing parameters";
    case KESSROND_CANCELLED:
      return "cancelled";
  }
  return "unknown status";
}

int kessrond_set_threads(int n) { return kessrond::SetMaxThreads(n > 0 ? n : 0); }

}  // extern "C"
