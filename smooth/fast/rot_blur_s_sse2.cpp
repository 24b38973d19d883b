// The bilinear rotational blur pass in 128-bit vectors (the x86 baseline):
// four pixels at a time as two vectors of two doubles, each lane doing
// exactly the double operations of the reference kernel
// (smooth/rot_blur_s.cpp) in the same order.
#include "smooth/fast/rot_blur_s_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include "smooth/fast/sse2_lanes.h"

namespace kessrond {
namespace fast {
namespace {

using sse2::Quad;

// One tap for a group of four pixels. The index 0 to 3 names the same corner in both arrays, so
// the summing loops pair sample[n % 4] with weight[n % 4] without a lookup.
struct Tap {
  __m128i sample[4];  // S00, S10, S11, S01 of the four pixels
  Quad weight[4];
};

// Eight words from four addresses, as the first and second word of each pair.
inline void LoadPairs(const PackedPixel* base, const std::int32_t at[4], __m128i& first, __m128i& second) {
  // Each load reads two adjacent words, base[at] and base[at + 1], so at + 1 must also lie inside
  // the image.
  const __m128i lo = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[0])),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[1])));
  const __m128i hi = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[2])),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[3])));
  // The casts only relabel the bits; the shuffle takes the even words of lo and hi into first and
  // the odd words into second, in pixel order.
  first = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
  second = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1)));
}

// As the 256-bit Bilinear (smooth/fast/rot_blur_s_avx2.cpp): the columns x0
// and x1 are one pair of words from min(x0, W - 2), so W >= 2.
inline Tap Bilinear(const PackedPixel* base, std::int32_t width, Quad u, Quad v, __m128i xmax,
                    __m128i ymax) {
  const __m128i ix = sse2::FloorToInt(u), iy = sse2::FloorToInt(v);
  const Quad bx = sse2::ToDouble(ix), by = sse2::ToDouble(iy);
  // The fraction is taken from the floor before clamping. A position beyond the 32-bit range
  // therefore gives a meaningless fraction, but it affects only the weights: the addresses come
  // from the clamped integers.
  const Quad fx{_mm_sub_pd(u.lo, bx.lo), _mm_sub_pd(u.hi, bx.hi)};
  const Quad fy{_mm_sub_pd(v.lo, by.lo), _mm_sub_pd(v.hi, by.hi)};
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  const __m128i x0 = sse2::Clamp(ix, zero, xmax);
  const __m128i y0 = sse2::Clamp(iy, zero, ymax);
  // y1 counts on from the clamped y0, so the addition cannot overflow, and in the last row both
  // rows are the same one.
  const __m128i y1 = sse2::Clamp(_mm_add_epi32(y0, one), zero, ymax);
  const __m128i edge = _mm_cmpeq_epi32(x0, xmax);
  // With W = 5 and x0 = 4 the pair starts at column 3, so the load stays inside the row; edge is
  // then set and S00 and S01 take the second word, column 4. With x0 = 2 the pair is columns 2 and
  // 3 as it stands.
  const __m128i xp = sse2::Min(x0, _mm_sub_epi32(xmax, one));
  alignas(16) std::int32_t cxp[4], cy0[4], cy1[4], at0[4], at1[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(cxp), xp);
  _mm_store_si128(reinterpret_cast<__m128i*>(cy0), y0);
  _mm_store_si128(reinterpret_cast<__m128i*>(cy1), y1);
  for (int k = 0; k < 4; ++k) {
    // SSE2 has no low 32-bit multiply for four lanes, so the addresses are formed in scalar code.
    at0[k] = cy0[k] * width + cxp[k];
    at1[k] = cy1[k] * width + cxp[k];
  }
  Tap t;
  __m128i first, second;
  LoadPairs(base, at0, first, second);
  t.sample[0] = sse2::Select(first, second, edge);
  t.sample[1] = second;
  LoadPairs(base, at1, first, second);
  t.sample[2] = second;
  t.sample[3] = sse2::Select(first, second, edge);
  const __m128d oneD = _mm_set1_pd(1.0);
  for (int h = 0; h < 2; ++h) {
    const __m128d x = h ? fx.hi : fx.lo, y = h ? fy.hi : fy.lo;
    // The grouping below fixes the rounding, so it must not be rearranged. For x = 0.25 and y =
    // 0.5, xy is 0.125 and the weights are 0.375, 0.125, 0.125 and 0.375.
    const __m128d xy = _mm_mul_pd(x, y);
    (h ? t.weight[0].hi : t.weight[0].lo) = _mm_add_pd(_mm_sub_pd(_mm_sub_pd(oneD, x), y), xy);
    (h ? t.weight[1].hi : t.weight[1].lo) = _mm_sub_pd(x, xy);
    (h ? t.weight[2].hi : t.weight[2].lo) = xy;
    (h ? t.weight[3].hi : t.weight[3].lo) = _mm_sub_pd(y, xy);
  }
  return t;
}

// One half (h = 0: pixels 0-1, 1: pixels 2-3) of the sums over the eight
// samples, left to right: the alpha total and sum (w*c)*alpha per colour.
struct Sums {
  __m128d total, weighted[3];
};

// The first sample is stored instead of added to zero, which keeps even the sign of a zero
// product.
inline void Add(Sums& s, const Quad& alpha, const Quad fields[3], const Quad& w, int h, bool first) {
  const __m128d a = h ? alpha.hi : alpha.lo, wh = h ? w.hi : w.lo;
  const __m128d aw = _mm_mul_pd(a, wh);
  s.total = first ? aw : _mm_add_pd(s.total, aw);
  for (int c = 0; c < 3; ++c) {
    // The product is (w*c)*a, so aw cannot be reused here: w*a times c may round differently.
    const __m128d wca = _mm_mul_pd(_mm_mul_pd(wh, h ? fields[c].hi : fields[c].lo), a);
    s.weighted[c] = first ? wca : _mm_add_pd(s.weighted[c], wca);
  }
}

// The colour sum without alphas, for pixels whose alpha total is zero. The weights of each tap add
// up to about 1, so the eight together give about 2 and the caller halves the result.
inline __m128d PlainSum(const Tap* taps, int shift, int h) {
  __m128d sum = _mm_setzero_pd();
  for (int n = 0; n < 8; ++n) {
    const Tap& t = taps[n / 4];
    const Quad f = sse2::Field(t.sample[n % 4], shift);
    const __m128d wc = _mm_mul_pd(h ? t.weight[n % 4].hi : t.weight[n % 4].lo, h ? f.hi : f.lo);
    sum = n == 0 ? wc : _mm_add_pd(sum, wc);
  }
  return sum;
}

}  // namespace

// Walks the block row by row and turns each group of four pixels into two tap positions, eight
// weighted samples and one packed result. The taps can land anywhere in the image, so in and out
// must be different images; width must be at least 2 for Bilinear.
void RotBlurSBlockSse2(const RotBlurSPass& p, const PackedPixel* in, PackedPixel* out,
                       std::int32_t begin, std::int32_t end) {
  const __m128d cx = _mm_set1_pd(p.cx), cy = _mm_set1_pd(p.cy);
  const __m128d c1 = _mm_set1_pd(p.c1), s1 = _mm_set1_pd(p.s1);
  const __m128d c2 = _mm_set1_pd(p.c2), s2 = _mm_set1_pd(p.s2);
  const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd();
  const __m128i xmax = _mm_set1_epi32(p.width - 1), ymax = _mm_set1_epi32(p.height - 1);

  std::int32_t y = begin / p.width;
  std::int32_t x = begin - y * p.width;
  for (std::int32_t i = begin; i < end; ++y, x = 0) {
    // The run ends at the row's end or the block's end, whichever comes first. With width 5, begin
    // 13 and end 17, the first run is row 2 from column 3 with 2 pixels, the next is row 3 with 2.
    const std::int32_t count = end - i < p.width - x ? end - i : p.width - x;
    const __m128d dy = _mm_set1_pd(static_cast<double>(y) - p.cy);
    const __m128d s1dy = _mm_mul_pd(s1, dy), c1dy = _mm_mul_pd(c1, dy);
    const __m128d s2dy = _mm_mul_pd(s2, dy), c2dy = _mm_mul_pd(c2, dy);
    // The last group may reach past the run. Its extra lanes read clamped, valid addresses and are
    // dropped when storing: a run of 6 stores 4 pixels, then 2.
    for (std::int32_t k = 0; k < count; k += 4) {
      const Quad dx = sse2::Offsets(x + k, cx);
      // (c*dx + s*dy) + cx and (c*dy - s*dx) + cy, per tap.
      const Quad u1{_mm_add_pd(_mm_add_pd(_mm_mul_pd(c1, dx.lo), s1dy), cx),
                    _mm_add_pd(_mm_add_pd(_mm_mul_pd(c1, dx.hi), s1dy), cx)};
      const Quad v1{_mm_add_pd(_mm_sub_pd(c1dy, _mm_mul_pd(s1, dx.lo)), cy),
                    _mm_add_pd(_mm_sub_pd(c1dy, _mm_mul_pd(s1, dx.hi)), cy)};
      const Quad u2{_mm_add_pd(_mm_add_pd(_mm_mul_pd(c2, dx.lo), s2dy), cx),
                    _mm_add_pd(_mm_add_pd(_mm_mul_pd(c2, dx.hi), s2dy), cx)};
      const Quad v2{_mm_add_pd(_mm_sub_pd(c2dy, _mm_mul_pd(s2, dx.lo)), cy),
                    _mm_add_pd(_mm_sub_pd(c2dy, _mm_mul_pd(s2, dx.hi)), cy)};
      const Tap taps[2] = {Bilinear(in, p.width, u1, v1, xmax, ymax),
                           Bilinear(in, p.width, u2, v2, xmax, ymax)};
      Sums s[2]{};
      for (int n = 0; n < 8; ++n) {
        const Tap& t = taps[n / 4];
        const __m128i sample = t.sample[n % 4];
        const Quad alpha = sse2::Field(sample, 24);
        const Quad fields[3] = {sse2::Field(sample, 16), sse2::Field(sample, 8), sse2::Field(sample, 0)};
        for (int h = 0; h < 2; ++h) Add(s[h], alpha, fields, t.weight[n % 4], h, n == 0);
      }
      Quad alpha{}, field[3]{};
      for (int h = 0; h < 2; ++h) {
        // Lanes with a zero total divide by zero below; the mask replaces those quotients before
        // they are used.
        const __m128d none = _mm_cmpeq_pd(s[h].total, zero);
        // PlainSum goes over all eight samples again, so it is skipped unless a lane of this half
        // needs it.
        const bool anyNone = _mm_movemask_pd(none) != 0;
        (h ? alpha.hi : alpha.lo) = sse2::Select(_mm_mul_pd(half, s[h].total), zero, none);
        for (int c = 0; c < 3; ++c) {
          __m128d v = _mm_div_pd(s[h].weighted[c], s[h].total);
          if (anyNone) v = sse2::Select(v, _mm_mul_pd(half, PlainSum(taps, 16 - 8 * c, h)), none);
          (h ? field[c].hi : field[c].lo) = v;
        }
      }
      // Fields are truncated, not rounded, so 99.6 becomes 99, and a NaN ends as 0 instead of
      // spilling into its neighbours.
      sse2::StorePartial(out + i + k,
                         sse2::PackFields(sse2::TruncatedFields(alpha), sse2::TruncatedFields(field[0]),
                                          sse2::TruncatedFields(field[1]), sse2::TruncatedFields(field[2])),
                         count - k);
    }
    i += count;
  }
}

}  // namespace fast
}  // namespace kessrond
#endif
