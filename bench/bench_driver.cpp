// A small driver for comparisons with other image tools: writes the test
// picture as a PNG, and runs one filter on a PNG's pixels, timing the filter
// call alone (decoding, copying and encoding are outside the clock).
//
//   kessrond_bench_driver picture OUT.png WIDTH HEIGHT
//   kessrond_bench_driver run [--level=reference|portable|sse2|avx2|avx512] [--bands=N] IN.png
//   REPEAT FILTER [AMOUNT [NAME=VALUE ...]]
//
// --bands sets the band height of the multi-pass blurs' fused passes
// (smooth/bands.h): 0 (the default) lets each call choose, -1 runs every
// pass over the whole image. A list (--bands=0,-1) takes the settings in
// turn call by call, so that they share the machine's moments alike, and
// prints one line per setting: "FILTER bands=N best_ms median_ms".
// FILTER is any of the seven; AMOUNT (default 30) sets its amount
// argument, each NAME=VALUE the parameter of that name; the rest are the
// benchmarks' values (bench/cases.h), for example
//   Whirlpool 90 radius=540 mode=1
// `run` prints "FILTER best_ms median_ms" for REPEAT calls, each on a fresh
// copy of the picture, with the default number of threads (OMP_NUM_THREADS),
// at the best kernel level the processor has or the one given.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "bench/cases.h"
#include "smooth/bands.h"
#include "bench/bench_image.h"
#include "api/filter_call.h"
#include "api/signatures.h"
#include "common/kernel_level.h"

namespace {

using kessrond::PackedPixel;

int Usage() {
  std::fprintf(
      stderr,
      "usage: kessrond_bench_driver picture OUT.png WIDTH HEIGHT\n"
      "       kessrond_bench_driver run [--level=LEVEL] [--bands=N] IN.png REPEAT FILTER [AMOUNT [NAME=VALUE ...]]\n");
  return 2;
}

// PNG bytes are R, G, B, A; a pixel word holds A, then the three colours
// from bit 16 down, so channel 2 is red.
std::vector<PackedPixel> FromRgba(const unsigned char* rgba, std::size_t n) {
  std::vector<PackedPixel> px(n);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* p = rgba + 4 * i;
    px[i] = kessrond::Pack(p[3], p[0], p[1], p[2]);
  }
  return px;
}

int Picture(const char* path, int width, int height) {
  if (width < 1 || height < 1) return Usage();
  const std::vector<PackedPixel> px = kessrond::bench::MakeBenchImage(width, height);
  std::vector<unsigned char> rgba(px.size() * 4);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const kessrond::Channels c = kessrond::Split(px[i]);
    rgba[4 * i] = static_cast<unsigned char>(c.ch2);
    rgba[4 * i + 1] = static_cast<unsigned char>(c.ch1);
    rgba[4 * i + 2] = static_cast<unsigned char>(c.ch0);
    rgba[4 * i + 3] = static_cast<unsigned char>(c.alpha);
  }
  return stbi_write_png(path, width, height, 4, rgba.data(), width * 4) ? 0 : 1;
}

std::vector<int> g_bands;  // --bands, in turn; empty: the default only

int Run(int argc, char** argv) {
  if (argc < 5) return Usage();
  int w = 0, h = 0, comp = 0;
  unsigned char* rgba = stbi_load(argv[2], &w, &h, &comp, 4);
  if (!rgba) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  const std::vector<PackedPixel> picture = FromRgba(rgba, static_cast<std::size_t>(w) * h);
  stbi_image_free(rgba);
  const int repeat = std::max(1, std::atoi(argv[3]));
  const std::string filter = argv[4];
  const kessrond::Signature* signature = kessrond::FindSignature(filter);
  if (!signature) {
    std::fprintf(stderr, "unknown filter %s\n", filter.c_str());
    return 2;
  }
  kessrond::bench::Settings settings = kessrond::bench::BaseSettings(filter);
  settings.emplace_back(signature->At(signature->amount).name, argc > 5 ? std::atof(argv[5]) : 30);
  for (int k = 6; k < argc; ++k) {
    const char* eq = std::strchr(argv[k], '=');
    const std::string_view name(argv[k], eq ? static_cast<std::size_t>(eq - argv[k]) : 0);
    if (!eq || !signature->PositionOf(name)) {
      std::fprintf(stderr, "%s: no parameter setting of %s\n", argv[k], filter.c_str());
      return 2;
    }
    settings.emplace_back(name, std::atof(eq + 1));
  }

  std::vector<PackedPixel> image(picture.size()), out(picture.size());
  const std::size_t settingCount = g_bands.empty() ? 1 : g_bands.size();
  std::vector<std::vector<double>> times(settingCount);
  for (int call = 0; call < (repeat + 1) * static_cast<int>(settingCount); ++call) {
    const std::size_t setting = static_cast<std::size_t>(call) % settingCount;
    const int k = call / static_cast<int>(settingCount);  // the first round only warms up
    std::vector<double>& ms = times[setting];
    if (!g_bands.empty()) kessrond::SetFusedBandRows(g_bands[setting]);
    image = picture;
    const kessrond::CallValues values =
        kessrond::bench::MakeCall(*signature, settings, image.data(), out.data(), w, h);
    const auto start = std::chrono::steady_clock::now();
    if (!kessrond::CallFilter(kessrond::bench::PlaceOf(*signature), values).obtained) {
      std::fprintf(stderr, "%s could not obtain its scratch images\n", filter.c_str());
      return 1;
    }
    const auto stop = std::chrono::steady_clock::now();
    if (k > 0) ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  for (std::size_t setting = 0; setting < settingCount; ++setting) {
    std::vector<double>& ms = times[setting];
    std::sort(ms.begin(), ms.end());
    if (g_bands.empty()) {
      std::printf("%s %.4f %.4f\n", filter.c_str(), ms.front(), ms[ms.size() / 2]);
    } else {
      std::printf("%s bands=%d %.4f %.4f\n", filter.c_str(), g_bands[setting], ms.front(),
                  ms[ms.size() / 2]);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "picture") == 0)
    return Picture(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0 && std::strncmp(argv[2], "--level=", 8) == 0) {
    const std::string level = argv[2] + 8;
    if (level == "reference")
      kessrond::SetKernelLevel(kessrond::KernelLevel::kReference);
    else if (level == "portable")
      kessrond::SetKernelLevel(kessrond::KernelLevel::kPortable);
    else if (level == "sse2")
      kessrond::SetKernelLevel(kessrond::KernelLevel::kSse2);
    else if (level == "avx2")
      kessrond::SetKernelLevel(kessrond::KernelLevel::kAvx2);
    else if (level == "avx512")
      kessrond::SetKernelLevel(kessrond::KernelLevel::kAvx512);
    else
      return Usage();
    for (int k = 2; k + 1 < argc; ++k) argv[k] = argv[k + 1];
    --argc;
  }
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0 && std::strncmp(argv[2], "--bands=", 8) == 0) {
    for (const char* b = argv[2] + 8; *b;) {
      char* end = nullptr;
      g_bands.push_back(static_cast<int>(std::strtol(b, &end, 10)));
      if (end == b) return Usage();
      b = *end == ',' ? end + 1 : end;
    }
    for (int k = 2; k + 1 < argc; ++k) argv[k] = argv[k + 1];
    --argc;
  }
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return Run(argc, argv);
  return Usage();
}
