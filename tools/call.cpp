/*
 * Runs one filter through the library's C interface and hands back a status, the image holding the
 * result and, on failure, a message. During the call the library calls back here, to show progress
 * and learn of a stop request.
 */
#include "tools/call.h"

#include "tools/progress.h"
#include "tools/signals.h"

namespace kessrond_tool {
namespace {

// Called by the library on the calling thread while the call runs.
int OnProgress(void* report, double fraction) {
  if (report) Progress::Get().Fraction(fraction);
  return StopAsked() ? 1 : 0;
}

}  // namespace

// An in-place filter gets its picture as the library's destination, with a null source, so *result
// is then source.pixels whatever destination holds.
kessrond_status CallLibrary(const Filter& filter, const ImageRef& source,
                            const ImageRef& destination, const double* values, std::size_t count,
                            unsigned flags, bool report, std::uint32_t** result) {
  // Only the address matters: a non-null user_data makes OnProgress show the fraction, while stop
  // requests are checked either way.
  static char reporting;
  kessrond_call_options options{};
  options.size = sizeof options;
  options.flags = flags;
  options.progress = OnProgress;
  options.user_data = report ? &reporting : nullptr;
  const kessrond_pixel* holder = nullptr;
  kessrond_status status;
  if (filter.inPlace)
    status = kessrond_apply_with(filter.id, nullptr, 0, source.pixels, 0, source.width,
                                 source.height, values, count, &holder, &options);
  else
    status = kessrond_apply_with(filter.id, source.pixels, 0, destination.pixels, 0, source.width,
                                 source.height, values, count, &holder, &options);
  // The library names one of the two images it was given.
  *result = holder == destination.pixels && !filter.inPlace ? destination.pixels : source.pixels;
  // A stop asked after the last progress callback would otherwise pass as success.
  if (status == KESSROND_OK && StopAsked()) status = KESSROND_CANCELLED;
  return status;
}

std::string CallFailure(const Filter& filter, kessrond_status status) {
  if (status == KESSROND_ERROR_MEMORY)
    return std::string(filter.name) + " could not obtain its scratch images (out of memory)";
  return std::string(filter.name) + ": " + kessrond_status_text(status);
}

}  // namespace kessrond_tool
