// Throughput of the seven filters on full-HD and 4K pictures, with one
// thread and with every core, at the fastest kernel level and (single
// thread, full HD) at every level below it, next to a memcpy of the same
// image: one pass of a multi-pass blur cannot beat one copy.
//
//   kessrond_bench [--benchmark_filter=REGEX] [Google Benchmark flags]
//
// Counters: MP/s (megapixels of the image per second of wall time),
// passes (of a multi-pass blur) and ms/pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/signatures.h"
#include "bench/bench_image.h"
#include "bench/cases.h"
#include "common/kernel_level.h"
#include "common/parallel.h"
#include "kessrond/kessrond.h"
#include "smooth/bands.h"

namespace kessrond {
namespace {

struct Size {
  std::int32_t width, height;
  std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// One benchmark case: a filter by its signature and its settings.
struct Named {
  std::string name;
  const Signature* signature;
  bench::Settings settings;
};

// Passes of the multi-pass blurs as the library counts them; 1 for a
// single-pass filter.
int Passes(const Named& f, const Size& s, const CallValues& v) {
  const Signature& signature = *f.signature;
  double params[kMaxArity];
  std::size_t count = 0;
  for (int pos = signature.height + 1; pos <= signature.arity; ++pos)
    params[count++] =
        signature.At(pos).kind == ArgKind::kInteger ? v.integers[pos] : v.numbers[pos];
  const int passes = kessrond_pass_count(static_cast<kessrond_filter>(bench::PlaceOf(signature)),
                                         s.width, s.height, params, count);
  return passes > 0 ? passes : 1;
}

// The filter on `image` (in place) or from `image` into `out`; returns the
// number of passes it made (1 for a single-pass filter).
int Apply(const Named& f, std::vector<PackedPixel>& image, std::vector<PackedPixel>& out,
          const Size& size) {
  const CallValues v =
      bench::MakeCall(*f.signature, f.settings, image.data(), out.data(), size.width, size.height);
  benchmark::DoNotOptimize(CallFilter(bench::PlaceOf(*f.signature), v));
  return Passes(f, size, v);
}

// bands: the band height setting of the multi-pass blurs (smooth/bands.h):
// 0 fuses the passes of short reach, -1 runs every pass over the whole image.
void RunCase(benchmark::State& state, const Named& filter, Size size, int threads,
             KernelLevel level, std::int32_t bands = 0) {
  SetMaxThreads(threads);
  const std::int32_t previousBands = SetFusedBandRows(bands);
  const KernelLevel previous = ActiveKernelLevel();
  SetKernelLevel(level);
  std::vector<PackedPixel> image = bench::MakeBenchImage(size.width, size.height);
  std::vector<PackedPixel> out(image.size());
  int passes = Apply(filter, image, out, size);  // warm-up: pages touched, tables built
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    passes = Apply(filter, image, out, size);
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  SetKernelLevel(previous);
  SetFusedBandRows(previousBands);
  const double pixels = static_cast<double>(size.width) * size.height;
  state.counters["MP/s"] =
      benchmark::Counter(pixels * 1e-6 * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["passes"] = passes;
  state.counters["ms/pass"] = 1e3 * seconds / (static_cast<double>(passes) * state.iterations());
}

// The copy of one image: the same source and destination every time (from
// cache when the image fits), or a rotation through 256 MB of buffers so
// that every copy comes from memory; one thread, or each of `threads`
// copying its own contiguous block.
void RunCopy(benchmark::State& state, Size size, int threads, bool fromMemory) {
  const std::size_t words = static_cast<std::size_t>(size.width) * size.height;
  const std::size_t sets = fromMemory ? (std::size_t{256} << 20) / (2 * words * 4) + 1 : 1;
  std::vector<std::vector<PackedPixel>> src(sets, std::vector<PackedPixel>(words, 0x80808080u));
  std::vector<std::vector<PackedPixel>> dst(sets, std::vector<PackedPixel>(words, 0));
  std::size_t k = 0;
  for (auto _ : state) {
    const PackedPixel* from = src[k].data();
    PackedPixel* to = dst[k].data();
    if (threads == 1) {
      std::memcpy(to, from, words * 4);
    } else {
      std::vector<std::thread> team;
      for (int t = 0; t < threads; ++t) {
        const std::size_t b = words * t / threads, e = words * (t + 1) / threads;
        team.emplace_back([=] { std::memcpy(to + b, from + b, (e - b) * 4); });
      }
      for (std::thread& th : team) th.join();
    }
    benchmark::ClobberMemory();
    k = (k + 1) % sets;
  }
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(words) * 1e-6 * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["GB/s"] =
      benchmark::Counter(2.0 * words * 4 * 1e-9 * state.iterations(), benchmark::Counter::kIsRate);
}

std::vector<Named> Filters() {
  // The filter's base settings, then the case's own.
  auto named = [](std::string label, const char* filter, const bench::Settings& settings) {
    bench::Settings all = bench::BaseSettings(filter);
    all.insert(all.end(), settings.begin(), settings.end());
    return Named{filter + ("/" + label), FindSignature(filter), all};
  };
  std::vector<Named> f;
  for (double angle : {10.0, 30.0, 90.0}) {
    const std::string a = "angle:" + std::to_string(static_cast<int>(angle));
    f.push_back(named(a, "RotBlur_S", {{"angle", angle}}));
    f.push_back(named(a, "RotBlur_L", {{"angle", angle}}));
  }
  f.push_back(named("amount:30", "RadBlur", {{"amount", 30}}));
  f.push_back(named("angle:90/falloff", "Whirlpool", {{"angle", 90}}));
  f.push_back(named("angle:90/quadratic", "Whirlpool", {{"angle", 90}, {"mode", 0}}));
  f.push_back(named("angle:20/count:8", "RotHardBlur", {{"angle", 20}}));
  f.push_back(named("strength:0.2/count:12", "RadHardBlur", {{"strength", 0.2}}));
  f.push_back(named("strength:30/width:40", "DirHardBlur", {{"strength", 30}}));
  return f;
}

void RegisterAll() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const Size sizes[] = {{1920, 1080}, {3840, 2160}};
  const KernelLevel best = BestKernelLevel();
  for (const Named& f : Filters()) {
    for (const Size& size : sizes) {
      for (int threads : {1, cores}) {
        std::vector<KernelLevel> levels{best};
        // The reference kernels once per filter, where they differ, and on
        // one thread every vector level below the best, side by side.
        if (best != KernelLevel::kReference && size.width == 1920) {
          if (threads == 1) {
            for (int l = static_cast<int>(best) - 1; l >= static_cast<int>(KernelLevel::kSse2); --l)
              levels.push_back(static_cast<KernelLevel>(l));
          }
          levels.push_back(KernelLevel::kReference);
        }
        for (KernelLevel level : levels) {
          const std::string name = f.name + "/" + size.Name() +
                                   "/threads:" + std::to_string(threads) + "/" +
                                   KernelLevelName(level);
          benchmark::RegisterBenchmark(
              name.c_str(), [=](benchmark::State& st) { RunCase(st, f, size, threads, level); })
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
        }
        // A multi-pass blur at the best level once more with every pass
        // over the whole image, beside the fused passes above.
        if (f.signature->InPlace()) {
          const std::string name = f.name + "/" + size.Name() +
                                   "/threads:" + std::to_string(threads) + "/" +
                                   KernelLevelName(best) + "/one-pass-at-a-time";
          benchmark::RegisterBenchmark(
              name.c_str(), [=](benchmark::State& st) { RunCase(st, f, size, threads, best, -1); })
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
        }
      }
    }
  }
  const Size copies[] = {{1920, 1080}, {3840, 2160}, {256, 256}};
  for (const Size& size : copies) {
    for (int threads : {1, cores}) {
      for (bool fromMemory : {true, false}) {
        if (size.width == 256 && (fromMemory || threads != 1)) continue;
        const std::string name = "Memcpy/" + size.Name() + "/threads:" + std::to_string(threads) +
                                 (fromMemory ? "/from-memory" : "/same-buffers");
        benchmark::RegisterBenchmark(
            name.c_str(), [=](benchmark::State& st) { RunCopy(st, size, threads, fromMemory); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
}

}  // namespace
}  // namespace kessrond

int main(int argc, char** argv) {
  kessrond::RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("kernel level",
                              kessrond::KernelLevelName(kessrond::BestKernelLevel()));
  benchmark::AddCustomContext(
      "cores", std::to_string(static_cast<int>(std::thread::hardware_concurrency())));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
