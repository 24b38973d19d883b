// Fuzzes the tool's image loading the way a file reaches it: the bytes of a
// file, recognised by their first bytes, decoded by the image library and
// converted into the W x H words the tool hands the module (and saved again,
// or copied straight through as for a call that changes nothing). A load must
// never touch memory outside that block, must give a size that the filters
// take, and must fail with a one-line message, never crash or hang.
//
// Pictures larger than kMaxPixels are stopped after the header, so that
// executions stay quick; the header path still runs for them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vips/vips.h>

#include "tools/image.h"
#include "tools/output_file.h"

namespace {

constexpr std::int64_t kMaxPixels = 1 << 20;

bool Start() {
  std::string error;
  if (!kessrond_tool::StartImageLibrary("kessrond_image_fuzz", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  // One worker: the executions are small, and threads only add noise.
  vips_concurrency_set(1);
  return true;
}

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "image load fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = Start();
  (void)started;
  for (const bool autorotate : {true, false}) {
    kessrond_tool::LoadOptions options;
    options.autorotate = autorotate;
    kessrond_tool::ImageReader reader;
    std::string error;
    if (!reader.OpenMemory(data, size, "input", error, options)) {
      Require(!error.empty() && error.find('\n') == std::string::npos, "a failure in one line");
      return 0;
    }
    const std::int64_t w = reader.width(), h = reader.height();
    Require(w > 0 && h > 0 && kessrond_tool::FitsPixelMemory(w, h), "a size the filters take");
    if (w * h > kMaxPixels) return 0;
    if (!autorotate) {
      // The path of a call that changes nothing: decoded as it is encoded.
      kessrond_tool::OutputFile output;
      kessrond_tool::SaveOptions save;
      save.compression = 0;
      Require(output.Open("/dev/null", error), "/dev/null opens");
      if (!reader.CopyTo(output, save, error))
        Require(!error.empty() && error.find('\n') == std::string::npos, "a failure in one line");
      continue;
    }
    // Exactly W x H words, so a write past the image is caught.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w * h));
    if (!reader.Decode(pixels.data(), error)) {
      Require(!error.empty() && error.find('\n') == std::string::npos, "a failure in one line");
      continue;
    }
    // And back out, as the tool saves a result.
    kessrond_tool::OutputFile output;
    kessrond_tool::SaveOptions save;
    save.compression = 0;
    Require(output.Open("/dev/null", error), "/dev/null opens");
    Require(kessrond_tool::SaveImage(output, static_cast<std::int32_t>(w),
                                     static_cast<std::int32_t>(h), pixels.data(), save, error),
            "decoded pixels save");
  }
  return 0;
}
