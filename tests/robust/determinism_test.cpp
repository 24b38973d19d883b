// Every filter's result is a pure function of its arguments: the same words
// for any number of threads, with every build of the kernels (the
// reference code and each vectorised one), with the multi-pass blurs'
// passes one at a time or fused over bands of rows, on every repeated call in one process,
// and for the rotational hard blur before and after its weight table is
// built. Random images and random parameters, with now and then a value a
// script should not pass (NaN, infinities, huge ones).
//
//   determinism_test            in-process checks, then the same cases in
//                               child processes with OMP_NUM_THREADS set
//   determinism_test --digest   prints the digest of all results and exits
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/filter_call.h"
#include "api/signatures.h"
#include "common/kernel_level.h"
#include "common/parallel.h"
#include "remap/weight_table.h"
#include "smooth/bands.h"

namespace kessrond {
namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * (Next() >> 11) * 0x1.0p-53; }
  std::int32_t Int(std::int32_t lo, std::int32_t hi) {
    return lo + static_cast<std::int32_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // Mostly a value in [lo, hi]; now and then one a script should not pass.
  double Param(double lo, double hi) {
    static const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 -0.0,
                                 0.0,
                                 1e300,
                                 -1e300,
                                 5e-324,
                                 2147483648.0};
    if (Next() % 16 == 0) return odd[Next() % (sizeof odd / sizeof odd[0])];
    return Uniform(lo, hi);
  }

 private:
  std::uint64_t s_;
};

struct Case {
  std::size_t filter;  // place in the signature table
  std::int32_t w, h;
  std::vector<PackedPixel> image;
  CallValues values{};  // every argument but the images
};

// Where each parameter's random values lie (a filter of null: any filter);
// offsets reach one image size beyond the edge either way. A parameter
// not listed takes values in [-10, 10].
struct Range {
  const char* filter;
  const char* name;
  double lo, hi;
};
const Range kRanges[] = {
    {"RotBlur_L", "angle", -360, 360},
    {"RotBlur_S", "angle", -360, 360},
    {"RotHardBlur", "angle", -90, 90},
    {"Whirlpool", "angle", -720, 720},
    {"RotHardBlur", "radius", -5, 50},
    {"Whirlpool", "radius", -5, 60},
    {"RadHardBlur", "strength", -1.5, 1.5},
    {"DirHardBlur", "strength", -30, 30},
    {nullptr, "bias", -100, 100},
    {nullptr, "stepExponent", -3, 3},
    {nullptr, "amount", -200, 200},
    {nullptr, "zoomBias", -1.5, 1.5},
    {nullptr, "uniformity", 0, 1},
    {nullptr, "curve", -2, 2},
    {nullptr, "balance", -1, 1},
    {nullptr, "count", -2, 12},
    {nullptr, "seed", -1000, 1000},
    {nullptr, "segmentWidth", -2, 12},
    {nullptr, "mode", -1, 2},
    {nullptr, "direction", -7, 7},
};

Range RangeOf(const Signature& s, std::string_view name, std::int32_t w, std::int32_t h) {
  if (name == "offsetX") return {nullptr, nullptr, -1.0 * w, 1.0 * w};
  if (name == "offsetY") return {nullptr, nullptr, -1.0 * h, 1.0 * h};
  for (const Range& r : kRanges)
    if (r.name == name && (!r.filter || std::string_view(s.name) == r.filter)) return r;
  return {nullptr, nullptr, -10, 10};
}

Case MakeCase(std::size_t filter, Random& r) {
  Case c{};
  c.filter = filter;
  c.w = r.Int(1, 40);
  c.h = r.Int(1, 40);
  c.image.resize(static_cast<std::size_t>(c.w) * c.h);
  const int alpha = r.Int(0, 3);  // opaque, transparent, mixed, random
  for (PackedPixel& px : c.image) {
    px = static_cast<PackedPixel>(r.Next());
    if (alpha == 0) px |= 0xFF000000u;
    if (alpha == 1) px &= 0x00FFFFFFu;
    if (alpha == 2 && (r.Next() & 1)) px &= 0x00FFFFFFu;
  }
  const Signature& s = kSignatures[filter];
  c.values.integers[s.width] = c.w;
  c.values.integers[s.height] = c.h;
  for (int pos = s.height + 1; pos <= s.arity; ++pos) {
    const Range range = RangeOf(s, s.At(pos).name, c.w, c.h);
    if (s.At(pos).kind == ArgKind::kInteger)
      c.values.integers[pos] =
          r.Int(static_cast<std::int32_t>(range.lo), static_cast<std::int32_t>(range.hi));
    else
      c.values.numbers[pos] = r.Param(range.lo, range.hi);
  }
  return c;
}

// The words that hold the result, plus a word telling which image they came
// from (in-place: whether the scratch images were obtained).
std::vector<PackedPixel> Run(const Case& c) {
  std::vector<PackedPixel> img = c.image;
  std::vector<PackedPixel> dst(img.size(), 0xCDCDCDCDu);
  const Signature& s = kSignatures[c.filter];
  CallValues values = c.values;
  values.pixels[1] = img.data();
  if (!s.InPlace()) values.pixels[2] = dst.data();
  const CallResult result = CallFilter(c.filter, values);
  std::vector<PackedPixel> words;
  if (s.InPlace()) {
    words = img;
    words.push_back(result.obtained ? 1 : 0);
  } else {
    const bool source = result.image == img.data();
    words = source ? img : dst;
    words.push_back(source ? 2 : 3);
    if (source && img != c.image) words.push_back(0xBAD5u);  // a read-only source changed
  }
  return words;
}

std::uint64_t Digest(const std::vector<std::vector<PackedPixel>>& results) {
  std::uint64_t h = 1469598103934665603ull;
  for (const auto& words : results)
    for (PackedPixel v : words)
      for (int b = 0; b < 4; ++b) h = (h ^ ((v >> (8 * b)) & 0xFF)) * 1099511628211ull;
  return h;
}

std::vector<Case> MakeCases() {
  Random r(20240611);
  std::vector<Case> cases;
  // The rotational hard blur comes first, so the first case runs while its
  // weight table is still unbuilt.
  const std::size_t first =
      static_cast<std::size_t>(FindSignature("RotHardBlur") - kSignatures.begin());
  for (std::size_t i = 0; i < kFilterCount; ++i) {
    const std::size_t f = i == 0 ? first : (i <= first ? i - 1 : i);
    for (int k = 0; k < 40; ++k) cases.push_back(MakeCase(f, r));
  }
  // Make sure the first case really filters.
  const Signature& s = kSignatures[first];
  cases[0].values.Set(s, "angle", 30);
  cases[0].values.Set(s, "radius", 12);
  cases[0].values.Set(s, "count", 5);
  return cases;
}

std::vector<std::vector<PackedPixel>> RunAll(const std::vector<Case>& cases) {
  std::vector<std::vector<PackedPixel>> results;
  for (const Case& c : cases) results.push_back(Run(c));
  return results;
}

int Compare(const std::vector<Case>& cases, const std::vector<std::vector<PackedPixel>>& want,
            const std::vector<std::vector<PackedPixel>>& got, const std::string& what) {
  int failures = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (got[i] == want[i]) continue;
    if (++failures <= 10)
      std::fprintf(stderr, "FAIL %s: %s case %zu (%dx%d) differs\n", what.c_str(),
                   kSignatures[cases[i].filter].name, i, cases[i].w, cases[i].h);
  }
  return failures;
}

}  // namespace
}  // namespace kessrond

int main(int argc, char** argv) {
  using namespace kessrond;
  // Chunks of 13 pixels: these images of at most 40 x 40 get teams of up to
  // 31 threads, every thread count below is a real one, and a chunk
  // boundary falls anywhere in a row.
  SetChunkPixels(13);
  const std::vector<Case> cases = MakeCases();
  if (argc > 1 && std::strcmp(argv[1], "--digest") == 0) {
    std::printf("%016" PRIx64 "\n", Digest(RunAll(cases)));
    return 0;
  }
  // The expected words: every pass of a multi-pass blur over the whole
  // image; bands of three rows below, so that band edges and halos fall
  // inside these small images.
  SetFusedBandRows(-1);

  int failures = 0;
  if (WeightTableBuilt()) {
    std::fprintf(stderr, "FAIL the weight table is built before the first call\n");
    ++failures;
  }
  // The first call builds the table (at the default thread count).
  const std::vector<PackedPixel> first = Run(cases[0]);
  const std::vector<std::vector<PackedPixel>> want = RunAll(cases);
  if (first != want[0]) {
    std::fprintf(stderr, "FAIL RotHardBlur differs before and after its weight table is built\n");
    ++failures;
  }
  failures += Compare(cases, want, RunAll(cases), "repeated call");
  SetFusedBandRows(0);
  failures += Compare(cases, want, RunAll(cases), "band heights of each call's own choice");
  SetFusedBandRows(3);

  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  std::vector<int> counts = {1, 2, 3, 7};
  if (cores > 0) counts.push_back(cores);
  // Every thread count with the kernels a call uses by default; a few with
  // the other builds of the kernels.
  const KernelLevel best = BestKernelLevel();
  for (int level = 0; level <= static_cast<int>(best); ++level) {
    SetKernelLevel(static_cast<KernelLevel>(level));
    for (int threads : level == static_cast<int>(best) ? counts : std::vector<int>{1, 3}) {
      SetMaxThreads(threads);
      failures += Compare(cases, want, RunAll(cases),
                          std::string(KernelLevelName(static_cast<KernelLevel>(level))) +
                              " kernels, SetMaxThreads(" + std::to_string(threads) + ")");
    }
  }
  SetKernelLevel(best);
  SetFusedBandRows(1);
  failures += Compare(cases, want, RunAll(cases), "bands of one row");

  // Fresh processes: the thread count from the environment, the table built
  // by each process's own first call.
  char digest[32];
  std::snprintf(digest, sizeof digest, "%016" PRIx64, Digest(want));
  for (int threads : counts) {
    // A build for another processor runs its children through the same
    // emulator as itself (KESSROND_TEST_EMULATOR, set by the tests).
    const char* emulator = std::getenv("KESSROND_TEST_EMULATOR");
    const std::string command =
        "OMP_NUM_THREADS=" + std::to_string(threads) + " " +
        (emulator && *emulator ? std::string("'") + emulator + "' " : std::string()) + "'" +
        argv[0] + "' --digest";
    FILE* child = popen(command.c_str(), "r");
    char line[64] = {};
    if (!child || !std::fgets(line, sizeof line, child)) line[0] = 0;
    if (child) pclose(child);
    line[std::strcspn(line, "\n")] = 0;
    if (std::strcmp(line, digest) != 0) {
      std::fprintf(stderr, "FAIL OMP_NUM_THREADS=%d: digest %s, want %s\n", threads, line, digest);
      ++failures;
    }
  }

  int counted[kFilterCount] = {};
  for (const Case& c : cases) ++counted[c.filter];
  std::printf("%zu cases (", cases.size());
  for (std::size_t f = 0; f < kFilterCount; ++f)
    std::printf("%s%s %d", f ? ", " : "", kSignatures[f].name, counted[f]);
  std::printf("), thread counts 1 2 3 7 %d, kernels up to %s, digest %s: %s\n", cores,
              KernelLevelName(best), digest, failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
