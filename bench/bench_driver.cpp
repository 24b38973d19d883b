// A small driver for comparisons with other image tools: writes the test
// picture as a PNG, and runs one filter on a PNG's pixels, timing the filter
// call alone (decoding, copying and encoding are outside the clock).
//
//   kessrond_bench_driver picture OUT.png WIDTH HEIGHT
//   kessrond_bench_driver run [--level=reference|sse2|avx2] IN.png REPEAT FILTER [PARAMETER ...]
//
// FILTER and its parameters (the rest of each argument list is 0 or the
// benchmark's defaults):
//   RotBlur_S ANGLE | RotBlur_L ANGLE | RadBlur AMOUNT
//   Whirlpool ANGLE RADIUS MODE | RotHardBlur ANGLE | RadHardBlur STRENGTH
//   DirHardBlur STRENGTH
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
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "bench/test_image.h"
#include "common/kernel_level.h"
#include "remap/remap.h"
#include "smooth/smooth.h"

namespace {

using kessrond::PackedPixel;

int Usage() {
  std::fprintf(stderr,
               "usage: kessrond_bench_driver picture OUT.png WIDTH HEIGHT\n"
               "       kessrond_bench_driver run [--level=LEVEL] IN.png REPEAT FILTER [PARAMETER ...]\n");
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
  const std::vector<PackedPixel> px = kessrond::bench::MakeTestImage(width, height);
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

double Param(int argc, char** argv, int index, double fallback) {
  return index < argc ? std::atof(argv[index]) : fallback;
}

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
  const double p1 = Param(argc, argv, 5, 30), p2 = Param(argc, argv, 6, h * 0.5), p3 = Param(argc, argv, 7, 1);

  std::vector<PackedPixel> image(picture.size()), out(picture.size());
  std::vector<double> ms;
  for (int k = 0; k < repeat + 1; ++k) {  // the first run only warms up
    image = picture;
    const auto start = std::chrono::steady_clock::now();
    if (filter == "RotBlur_S") {
      kessrond::RotBlurS(image.data(), w, h, p1, 0, 0, 0, 0);
    } else if (filter == "RotBlur_L") {
      kessrond::RotBlurL(image.data(), w, h, p1, 0, 0, 0, 0);
    } else if (filter == "RadBlur") {
      kessrond::RadBlur(image.data(), w, h, p1, 0, 0, 0);
    } else if (filter == "Whirlpool") {
      kessrond::Whirlpool(image.data(), out.data(), w, h, p1, p2, 0, 0, static_cast<std::int32_t>(p3));
    } else if (filter == "RotHardBlur") {
      kessrond::RotHardBlur(image.data(), out.data(), w, h, p1, h * 0.5, 0, 0, 8, 0.3, 0.5, 0, 7);
    } else if (filter == "RadHardBlur") {
      kessrond::RadHardBlur(image.data(), out.data(), w, h, p1, 0, 0, 12, 0.3, 0.5, 0, 7);
    } else if (filter == "DirHardBlur") {
      kessrond::DirHardBlur(image.data(), out.data(), w, h, p1, 40, 0.5, 0.3, 0.5, 0, 7);
    } else {
      std::fprintf(stderr, "unknown filter %s\n", filter.c_str());
      return 2;
    }
    const auto stop = std::chrono::steady_clock::now();
    if (k > 0) ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s %.4f %.4f\n", filter.c_str(), ms.front(), ms[ms.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "picture") == 0) return Picture(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0 && std::strncmp(argv[2], "--level=", 8) == 0) {
    const std::string level = argv[2] + 8;
    if (level == "reference") kessrond::SetKernelLevel(kessrond::KernelLevel::kReference);
    else if (level == "sse2") kessrond::SetKernelLevel(kessrond::KernelLevel::kSse2);
    else if (level == "avx2") kessrond::SetKernelLevel(kessrond::KernelLevel::kAvx2);
    else return Usage();
    for (int k = 2; k + 1 < argc; ++k) argv[k] = argv[k + 1];
    --argc;
  }
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return Run(argc, argv);
  return Usage();
}
