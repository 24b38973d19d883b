#include "remap/fast/rot_hard_blur_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// Everything defined below is built for AVX2 only; it runs only when the
// processor reports AVX2 (see common/kernel_level.cpp).
#include "common/simd_target.h"

KESSROND_AVX2_BEGIN
#include "remap/fast/segment_profile_avx2.h"

namespace kessrond {
namespace fast {
namespace {

// Up to four columns of one row whose turns are formed together; each is
// written with its mirror column where that is in the same run.
struct Batch {
  std::int32_t column[4], mirror[4];  // mirror -1: none
  int size = 0;
};

void Flush(const RotHardBlurCall& c, const ProfileLanes& profile, Batch& b, double dy,
           std::int32_t xa, std::int32_t i0) {
  if (b.size == 0) return;
  alignas(32) double dxs[4] = {0, 0, 0, 0}, thetas[4];
  for (int n = 0; n < b.size; ++n) dxs[n] = b.column[n] - c.cx;
  const __m256d dx = _mm256_load_pd(dxs), dyv = _mm256_set1_pd(dy);
  // r = sqrt(dx*dx + dy*dy), position = (r * 1/radius) * count, theta = v * thetaMax.
  const __m256d r = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dyv, dyv)));
  const __m256d position = _mm256_mul_pd(_mm256_mul_pd(r, _mm256_set1_pd(c.inverseRadius)),
                                         _mm256_set1_pd(c.count));
  const __m256d v = Profile4(profile, position);
  _mm256_store_pd(thetas, _mm256_mul_pd(v, _mm256_set1_pd(c.thetaMax)));
  for (int n = 0; n < b.size; ++n) {
    const double s = std::sin(thetas[n]), co = std::cos(thetas[n]);
    rot_hard::Write(c, i0 + (b.column[n] - xa), dxs[n], dy, s, co);
    if (b.mirror[n] >= 0) {
      // mirror - cx is exactly -dx: both are multiples of one half below 2^31.
      rot_hard::Write(c, i0 + (b.mirror[n] - xa), b.mirror[n] - c.cx, dy, s, co);
    }
  }
  b.size = 0;
}

}  // namespace

void RotHardBlurBlockAvx2(const RotHardBlurCall& c, std::int64_t twice, std::int32_t begin,
                          std::int32_t end) {
  const ProfileLanes profile = MakeProfileLanes(c.seed, c.uniformity, c.curve, c.balance);
  std::int32_t y = begin / c.width;
  std::int32_t xa = begin - y * c.width;
  for (std::int32_t i = begin; i < end; ++y, xa = 0) {
    const std::int32_t count = end - i < c.width - xa ? end - i : c.width - xa;
    const std::int32_t xb = xa + count;
    const double dy = y - c.cy;
    Batch b;
    for (std::int32_t x = xa; x < xb; ++x) {
      const std::int64_t mirror = twice - x;
      const bool paired = mirror >= xa && mirror < xb;
      if (paired && mirror < x) continue;  // written together with its mirror
      b.column[b.size] = x;
      b.mirror[b.size] = paired && mirror > x ? static_cast<std::int32_t>(mirror) : -1;
      if (++b.size == 4) Flush(c, profile, b, dy, xa, i);
    }
    Flush(c, profile, b, dy, xa, i);
    i += count;
  }
}

}  // namespace fast
}  // namespace kessrond

KESSROND_AVX2_END
#endif
