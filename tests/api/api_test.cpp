// The public C face against the core the Lua module calls: every filter
// through kessrond_apply and through its named call gives the core's words
// for a table of calls (sizes, non-finite and huge values), padded strides
// give the packed image's words row by row and leave the padding as it was,
// and every error touches nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/filter_call.h"
#include "api/signatures.h"
#include "kessrond/kessrond.h"

namespace {

using kessrond::CallFilter;
using kessrond::CallValues;
using kessrond::kSignatures;
using Words = std::vector<kessrond_pixel>;

// Shared by the value table and the amount loops below, so that the same non-finite inputs reach
// both the generic and the named calls.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A 32-bit xorshift generator, so an image is fully determined by its size and seed. Tests rely on
// this: they rebuild the untouched input by calling Random again with the same arguments instead
// of keeping a copy. The + 1 keeps seed 0 from starting at state 0, from which xorshift cannot
// leave.
Words Random(std::size_t n, std::uint32_t seed) {
  Words w(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& p : w) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    p = x;
  }
  return w;
}

// A base call on each filter (parameters after the size), as the Lua
// suites' word table has them.
const std::vector<std::vector<double>> kBase = {
    {30, 1.5, -2, 0.25, 1},
    {30, 1.5, -2, 0.25, 1},
    {60, 4, 0.5, -0.25, 3, 0.2, 0.5, 0.1, 1},
    {90, 4, 1, -1, 0},
    {60, 3, -2, 0.5},
    {0.8, 1.25, -2.5, 3, 0.3, 0.5, 0, 7},
    {5, 3, 0.7, 0.25, 0.5, 0.1, 2},
};

// What one call left behind: both buffers, whichever of them the call was given, and where it said
// the result is. Core and Api fill it in the same way, so the tests can compare their fields one
// by one.
struct Outcome {
  Words source, destination;
  int answer = 0;  // 0: the source holds the result, 1: the destination, -1: other
  bool obtained = true;
};

// The core's call as the Lua module makes it.
Outcome Core(std::size_t id, std::int32_t w, std::int32_t h, const std::vector<double>& params,
             std::uint32_t seed) {
  // The signature row gives the argument positions of the filter, which index the slots of
  // CallValues; this lets one helper serve in-place and two-buffer filters.
  const kessrond::Signature& s = kSignatures[id];
  // A size that is zero or negative gives empty vectors, for example 5 x -3 gives n = 0, while the
  // sizes themselves still go to the call unaltered. The cast comes before the multiplication so
  // that the product is formed in size_t.
  const std::size_t n = w > 0 && h > 0 ? static_cast<std::size_t>(w) * h : 0;
  // The destination starts with a fixed fill instead of zeros, so that a stray write shows. Api
  // must use the same fill, because the tests compare the destinations even when a filter wrote
  // nothing there.
  Outcome o{Random(n, seed), Words(n, 0x5A5A5A5Au)};
  CallValues v{};
  v.integers[s.width] = w;
  v.integers[s.height] = h;
  // Parameters follow the height and positions count from 1, so the first one sits at height + 1
  // and reads params[0]. The loop ends at the arity, which means surplus entries in params are
  // ignored.
  for (int pos = s.height + 1; pos <= s.arity; ++pos) {
    const std::size_t i = static_cast<std::size_t>(pos - s.height - 1);
    // A parameter that the caller left out counts as 0. The public call is held to the same rule
    // by the table rows with missing parameters.
    const double x = i < params.size() ? params[i] : 0;
    // Integer parameters are truncated toward zero before the call, so -2.5 arrives as -2, and a
    // value too large for 32 bits depends on TruncToInt's conversion. Numbers pass through
    // untouched, including NaN and the infinities.
    if (s.At(pos).kind == kessrond::ArgKind::kInteger)
      v.integers[pos] = kessrond::TruncToInt(x);
    else
      v.numbers[pos] = x;
  }
  // An in-place filter takes a single image and reports whether it got its scratch memory. A
  // two-buffer filter reports by the pointer it returns, so obtained keeps its initial true there.
  if (s.InPlace()) {
    v.pixels[1] = o.source.data();
    o.obtained = CallFilter(id, v).obtained;
    o.answer = 0;
  } else {
    v.pixels[1] = o.source.data();
    v.pixels[2] = o.destination.data();
    const kessrond_pixel* r = CallFilter(id, v).image;
    // The source is compared first. For an empty image both data() pointers may be null and so
    // equal, and the answer is then 0 here and in Api alike.
    o.answer = r == o.source.data() ? 0 : r == o.destination.data() ? 1 : -1;
  }
  return o;
}

// The same call through kessrond_apply with `result`.
Outcome Api(std::size_t id, std::int32_t w, std::int32_t h, const std::vector<double>& params,
            std::uint32_t seed, kessrond_status& status) {
  // For an in-place filter the source vector itself is the buffer and no separate source is
  // passed; the destination vector then stays at its fill, as in Core.
  const bool inPlace = kSignatures[id].InPlace();
  const std::size_t n = w > 0 && h > 0 ? static_cast<std::size_t>(w) * h : 0;
  Outcome o{Random(n, seed), Words(n, 0x5A5A5A5Au)};
  const kessrond_pixel* result = nullptr;
  kessrond_pixel* buffer = inPlace ? o.source.data() : o.destination.data();
  // Both strides are 0, which stands for packed rows. The parameter count goes along with the
  // pointer so that short lists can be tested.
  status = kessrond_apply(static_cast<kessrond_filter>(id), inPlace ? nullptr : o.source.data(), 0,
                          buffer, 0, w, h, params.data(), params.size(), &result);
  // With real pixels, a call that left result null, or set it to some third pointer, ends as -1
  // and fails the comparison with the core's answer.
  o.answer = result == o.source.data() ? 0 : result == o.destination.data() ? 1 : -1;
  return o;
}

// Each parameter of each filter in turn takes each of these values.
const double kValues[] = {
    0,     -0.0,   3,    -2.5, 0.75, 9007199254740993.0, 2147483648.0, -2147483649.0,
    1e300, -1e300, kNan, kInf, -kInf};

// Builds one table of parameter lists for each filter, then runs every list at every size through
// both helpers with the same seed and compares status, buffers and answer word for word.
TEST(ApiTable, EveryFilterGivesTheCoresWords) {
  // Single pixels, rows and columns put clamped taps at the borders to work, and the last two
  // sizes are empty images, one of them with a negative height.
  const std::int32_t sizes[][2] = {{1, 1},  {1, 7},   {7, 1}, {2, 3},
                                   {16, 9}, {33, 17}, {0, 5}, {5, -3}};
  int calls = 0;
  for (std::size_t id = 0; id < kessrond::kFilterCount; ++id) {
    std::vector<std::vector<double>> table;
    // Index -1 stands for the base call without a change; the break below keeps it to one row. A
    // filter with 5 parameters gets 1 + 5 * 13 + 2 = 68 rows, hence 544 calls over the 8 sizes.
    for (int p = -1; p < static_cast<int>(kBase[id].size()); ++p)
      for (double x : kValues) {
        // A fresh copy for each row, so that exactly one parameter differs from the base call. The
        // values include 2^31 and -2^31 - 1, the first integers outside the 32-bit range on either
        // side.
        std::vector<double> params = kBase[id];
        if (p >= 0) params[static_cast<std::size_t>(p)] = x;
        table.push_back(params);
        if (p < 0) break;
      }
    table.push_back({});                                          // every parameter missing
    table.push_back({kBase[id].begin(), kBase[id].begin() + 2});  // the rest missing
    for (const auto& size : sizes)
      for (const auto& params : table) {
        // The call number doubles as the seed, so each call gets its own image, and the number
        // printed in a failure message is enough to rebuild it.
        const std::uint32_t seed = static_cast<std::uint32_t>(++calls);
        const Outcome core = Core(id, size[0], size[1], params, seed);
        kessrond_status status;
        const Outcome api = Api(id, size[0], size[1], params, seed, status);
        std::string what = std::string(kSignatures[id].name) + " " + std::to_string(size[0]) + "x" +
                           std::to_string(size[1]) + " call " + std::to_string(calls);
        // The expected status follows the core: a failure to obtain scratch images must come out
        // as the memory error, not as a silent success. Two-buffer filters keep obtained at true
        // and are thus expected to return OK.
        ASSERT_EQ(status, core.obtained ? KESSROND_OK : KESSROND_ERROR_MEMORY) << what;
        // For an in-place filter this compares the results; for a two-buffer filter it shows that
        // both calls left their sources in the same state.
        ASSERT_EQ(api.source, core.source) << what;
        ASSERT_EQ(api.answer, core.answer) << what;
        // Where the core answers with the source, the destination is untouched by both.
        ASSERT_EQ(api.destination, core.destination) << what;

        // The leaves-unchanged answer is never wrong when it says yes.
        if (kessrond_leaves_unchanged(static_cast<kessrond_filter>(id), size[0], size[1],
                                      params.data(), params.size())) {
          // Just one direction is checked: after a yes, the image the core answered with must
          // equal the input rebuilt from the seed. A no for a call that happens to change nothing
          // is accepted.
          ASSERT_EQ(core.answer == 1 ? core.destination : core.source,
                    Random(core.source.size(), seed))
              << what;
        }
      }
  }
}

// The named calls against kessrond_apply without `result`: a two-buffer
// early out copies the source.
TEST(ApiTable, NamedCallsMatchApply) {
  const std::int32_t w = 23, h = 11;
  const std::size_t n = w * h;
  // Zero takes the early out, 37 does real work, and NaN must at least lead both routes to the
  // same words.
  for (double amount : {0.0, 37.0, kNan}) {
    for (std::size_t id = 0; id < kessrond::kFilterCount; ++id) {
      std::vector<double> p = kBase[id];
      p[0] = amount;
      const bool inPlace = kSignatures[id].InPlace();
      // Both outputs start from identical contents, so a difference can come only from the calls.
      // In-place filters need the input in the buffer beforehand, which the next line supplies.
      Words src = Random(n, 7), viaApply(n, 1), named(n, 1);
      if (inPlace) viaApply = named = src;
      ASSERT_EQ(kessrond_apply(static_cast<kessrond_filter>(id), inPlace ? nullptr : src.data(), 0,
                               viaApply.data(), 0, w, h, p.data(), p.size(), nullptr),
                KESSROND_OK);
      // Starts as an error so that a filter without a case in the switch fails the status check
      // instead of passing unnoticed.
      kessrond_status s = KESSROND_ERROR_ARGUMENT;
      // Converts the parameters that the named calls declare as integers. It is not used for p[0],
      // so the NaN amount does not reach this cast, which would be undefined for it.
      auto i = [&](std::size_t k) { return static_cast<std::int32_t>(p[k]); };
      switch (id) {
        case KESSROND_ROT_BLUR_L:
          // In-place calls take a single stride, after the size; the two-buffer calls below give
          // each image its own stride directly after its pointer.
          s = kessrond_rot_blur_l(named.data(), w, h, 0, p[0], p[1], p[2], p[3], p[4]);
          break;
        case KESSROND_ROT_BLUR_S:
          s = kessrond_rot_blur_s(named.data(), w, h, 0, p[0], p[1], p[2], p[3], p[4]);
          break;
        case KESSROND_RAD_BLUR:
          s = kessrond_rad_blur(named.data(), w, h, 0, p[0], p[1], p[2], p[3]);
          break;
        case KESSROND_ROT_HARD_BLUR:
          s = kessrond_rot_hard_blur(src.data(), 0, named.data(), 0, w, h, p[0], p[1], p[2], p[3],
                                     i(4), p[5], p[6], p[7], i(8));
          break;
        case KESSROND_WHIRLPOOL:
          s = kessrond_whirlpool(src.data(), 0, named.data(), 0, w, h, p[0], p[1], i(2), i(3),
                                 i(4));
          break;
        case KESSROND_RAD_HARD_BLUR:
          s = kessrond_rad_hard_blur(src.data(), 0, named.data(), 0, w, h, p[0], p[1], p[2], i(3),
                                     p[4], p[5], p[6], i(7));
          break;
        case KESSROND_DIR_HARD_BLUR:
          s = kessrond_dir_hard_blur(src.data(), 0, named.data(), 0, w, h, p[0], i(1), p[2], p[3],
                                     p[4], p[5], i(6));
          break;
      }
      ASSERT_EQ(s, KESSROND_OK) << kSignatures[id].name;
      EXPECT_EQ(named, viaApply) << kSignatures[id].name << " amount " << amount;
      // Agreement between the two routes would not show a mistake they share, so the zero amount
      // is also held against the input itself.
      if (amount == 0) {
        EXPECT_EQ(named, src) << kSignatures[id].name;
      }
      if (!inPlace) {
        EXPECT_EQ(src, Random(n, 7)) << "the source is only read";
      }
    }
  }
}

// Padded rows: the words of the packed call, row by row, the padding as it
// was; in place from the buffer itself and from a separate source, two
// buffers with and without `result`, on an early out too.
TEST(ApiStrides, PaddedRowsGiveThePackedWords) {
  const std::int32_t w = 19, h = 13;
  const std::size_t n = w * h;
  const kessrond_pixel kPad = 0xDEADBEEFu;
  // Lays a packed image out with the given stride, every word outside the picture set to kPad.
  // Five more words follow the last row, so a write just past the image shows too: stride 24 gives
  // 24 * 13 + 5 = 317 words.
  auto padded = [&](const Words& packed, std::ptrdiff_t stride) {
    Words img(static_cast<std::size_t>(stride) * h + 5, kPad);
    for (std::int32_t y = 0; y < h; ++y)
      std::memcpy(&img[y * stride], &packed[y * w], w * sizeof(kessrond_pixel));
    return img;
  };
  // Stride 0 stands for the width, so source strides 0 and 19 describe the same packed layout,
  // while 24 leaves five padding pixels in each row. Destination stride 21 leaves two.
  for (std::size_t id = 0; id < kessrond::kFilterCount; ++id)
    for (double amount : {kBase[id][0], 0.0})
      for (std::ptrdiff_t ss : {0, 19, 24})
        for (std::ptrdiff_t ds : {0, 21})
          for (bool withResult : {false, true}) {
            const bool inPlace = kSignatures[id].InPlace();
            std::vector<double> p = kBase[id];
            p[0] = amount;
            const Words input = Random(n, 99);
            // Seed 99 makes the core start from the same pixels as input, so its packed result is
            // the reference for every stride combination.
            const Outcome want = Core(id, w, h, p, 99);
            // When a two-buffer filter answers with its source, the destination holds just the
            // fill, so the expected picture is then the input.
            const Words wantResult =
                inPlace ? want.source : (want.answer == 0 ? input : want.destination);
            const std::ptrdiff_t srcStride = ss ? ss : w, dstStride = ds ? ds : w;
            // A separate source is passed for the in-place filters as well; the call then has to
            // read src and leave its result in dst.
            Words src = padded(input, srcStride);
            Words dst = padded(Words(n, 0x5A5A5A5Au), dstStride);
            const Words srcBefore = src, dstBefore = dst;
            const kessrond_pixel* result = nullptr;
            const kessrond_status status =
                kessrond_apply(static_cast<kessrond_filter>(id), src.data(), ss, dst.data(), ds, w,
                               h, p.data(), p.size(), withResult ? &result : nullptr);
            const std::string what = std::string(kSignatures[id].name) + " amount " +
                                     std::to_string(amount) + " strides " + std::to_string(ss) +
                                     "," + std::to_string(ds) + (withResult ? " result" : "");
            ASSERT_EQ(status, KESSROND_OK) << what;
            EXPECT_EQ(src, srcBefore) << what << ": the source is only read";
            // Without a result pointer the caller could not learn that the source is the answer,
            // so the flag stays false and the pixels are expected in dst even on an early out.
            const bool answeredSource = withResult && result == src.data();
            if (withResult) {
              EXPECT_TRUE(answeredSource || result == dst.data()) << what;
            }
            if (!inPlace && withResult) {
              // A two-buffer filter must answer with its source exactly when the amount is 0; for
              // the base amount it has to have written the destination.
              EXPECT_EQ(answeredSource, amount == 0) << what;
            }
            for (std::size_t i = 0; i < dst.size(); ++i) {
              // Recovers row and column from the flat index. The five words after the last row
              // give y = 13, which equals h, so they are checked as padding along with the columns
              // from w on.
              const std::size_t y = i / dstStride, x = i % dstStride;
              if (y >= static_cast<std::size_t>(h) || x >= static_cast<std::size_t>(w)) {
                ASSERT_EQ(dst[i], kPad) << what << ": padding at " << i;
              } else if (answeredSource) {
                ASSERT_EQ(dst[i], dstBefore[i]) << what << ": untouched at " << i;
              } else {
                ASSERT_EQ(dst[i], wantResult[y * w + x]) << what << ": pixel " << x << "," << y;
              }
            }
          }
}

// In place without a separate source, over the padded buffer itself; and a
// two-buffer call whose source is its destination reads a copy.
TEST(ApiStrides, OneImageInPlaceAndAsBothBuffers) {
  const std::int32_t w = 17, h = 10;
  const std::size_t n = w * h;
  const std::ptrdiff_t stride = 20;
  for (std::size_t id = 0; id < kessrond::kFilterCount; ++id) {
    // The reference comes from separate buffers. The base call must do real work here: on an early
    // out a two-buffer filter would leave only the fill in want.destination.
    const Outcome want = Core(id, w, h, kBase[id], 5);
    const Words& wanted = kSignatures[id].InPlace() ? want.source : want.destination;
    for (std::ptrdiff_t s : {std::ptrdiff_t{0}, stride}) {
      const std::ptrdiff_t rows = s ? s : w;
      // Filled with a mark first and then overwritten row by row, so the columns from w to the
      // stride keep the mark. With stride 0 the rows are packed and no such columns exist.
      Words img(static_cast<std::size_t>(rows) * h, 0xC0FFEEu);
      const Words input = Random(n, 5);
      for (std::int32_t y = 0; y < h; ++y)
        std::memcpy(&img[y * rows], &input[y * w], w * sizeof(kessrond_pixel));
      // For a two-buffer filter source and destination are the same memory. Filtering without a
      // copy could read pixels already overwritten, and the comparison with the separately
      // computed words would show it.
      const kessrond_pixel* src = kSignatures[id].InPlace() ? nullptr : img.data();
      ASSERT_EQ(kessrond_apply(static_cast<kessrond_filter>(id), src, s, img.data(), s, w, h,
                               kBase[id].data(), kBase[id].size(), nullptr),
                KESSROND_OK);
      for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < rows; ++x)
          ASSERT_EQ(img[y * rows + x], x < w ? wanted[y * w + x] : 0xC0FFEEu)
              << kSignatures[id].name << " stride " << s << " at " << x << "," << y;
    }
  }
}

// KESSROND_KEEP_OPAQUE: an opaque input comes out with every alpha 255 and
// the colours of kessrond_apply's words, through padded strides, in place
// and from a separate source; an input with one pixel of alpha below 255
// gives kessrond_apply's words exactly.
TEST(ApiKeepOpaque, OpaqueStaysOpaqueAndTheRestIsUnchanged) {
  const std::int32_t w = 23, h = 14;
  const std::size_t n = w * h;
  const kessrond_pixel kPad = 0xDEADBEEFu;
  // The first field carries the size of the structure the caller was built with; the call uses it
  // to tell which of the later fields are present.
  kessrond_call_options keep{sizeof(kessrond_call_options), KESSROND_KEEP_OPAQUE, nullptr, nullptr};
  // A flat colour loses alpha to truncation in the multi-pass blurs.
  const std::vector<std::vector<double>> strong = {{360, 0, 0, 0, 0},
                                                   {360, 0, 0, 0, 0},
                                                   {60, 4, 0.5, -0.25, 3, 0.2, 0.5, 0.1, 1},
                                                   {90, 4, 1, -1, 0},
                                                   {100, 0, 0, 0},
                                                   {0.8, 1.25, -2.5, 3, 0.3, 0.5, 0, 7},
                                                   {5, 3, 0.7, 0.25, 0.5, 0.1, 2}};
  // Counts pixels whose alpha the plain call let fall below 255. If there were none, the checks
  // for the flag would pass even with the flag doing nothing.
  int lost = 0;
  for (std::size_t id = 0; id < kessrond::kFilterCount; ++id)
    for (const bool flat : {false, true})
      for (const bool opaque : {true, false})
        for (const std::ptrdiff_t ss : {0, 27})
          for (const std::ptrdiff_t ds : {0, 25}) {
            const auto f = static_cast<kessrond_filter>(id);
            const bool inPlace = kSignatures[id].InPlace();
            Words input = flat ? Words(n, 0xFF0080FFu) : Random(n, 17);
            // Random words carry random alphas, so the top byte is set to 255 first; the flat
            // colour already has it.
            for (auto& p : input) p |= 0xFF000000u;
            // Clears the lowest alpha bit of one pixel, 255 becoming 254. With n = 322 this is
            // pixel 161, the start of row 7, so the whole image has to be judged and not just its
            // first pixel.
            if (!opaque) input[n / 2] &= 0xFEFFFFFFu;
            const std::vector<double>& p = strong[id];
            // The plain result is packed and made without the flag, as reference for all pixels;
            // src and dst begin as pure padding, and the rows of src are copied in below.
            Words plain(n, 0), src(static_cast<std::size_t>(ss ? ss : w) * h, kPad),
                dst(static_cast<std::size_t>(ds ? ds : w) * h, kPad);
            ASSERT_EQ(kessrond_apply(f, input.data(), 0, plain.data(), 0, w, h, p.data(), p.size(),
                                     nullptr),
                      KESSROND_OK);
            for (std::int32_t y = 0; y < h; ++y)
              std::memcpy(&src[y * (ss ? ss : w)], &input[y * w], w * sizeof(kessrond_pixel));
            const Words srcBefore = src;
            const std::string what = std::string(kSignatures[id].name) + (flat ? " flat" : "") +
                                     (opaque ? " opaque" : " one pixel not opaque") + " strides " +
                                     std::to_string(ss) + "," + std::to_string(ds);
            ASSERT_EQ(kessrond_apply_with(f, src.data(), ss, dst.data(), ds, w, h, p.data(),
                                          p.size(), nullptr, &keep),
                      KESSROND_OK)
                << what;
            EXPECT_EQ(src, srcBefore) << what << ": the source is only read";
            for (std::int32_t y = 0; y < h; ++y)
              for (std::int32_t x = 0; x < (ds ? ds : w); ++x) {
                const kessrond_pixel got = dst[y * (ds ? ds : w) + x];
                if (x >= w) {
                  ASSERT_EQ(got, kPad) << what << ": padding";
                  continue;
                }
                const kessrond_pixel want = plain[y * w + x];
                if (opaque) {
                  // The flag may raise the alpha byte and nothing else: the colour bytes have to
                  // stay those of the plain call, not be computed anew for an opaque result.
                  ASSERT_EQ(got, want | 0xFF000000u) << what << " at " << x << "," << y;
                  lost += (want >> 24) != 255;
                } else {
                  ASSERT_EQ(got, want) << what << " at " << x << "," << y;
                }
              }
            // In place over the caller's own buffer, as a host with one frame calls.
            if (inPlace && ss == ds) {
              ASSERT_EQ(kessrond_apply_with(f, nullptr, ss, src.data(), ss, w, h, p.data(),
                                            p.size(), nullptr, &keep),
                        KESSROND_OK);
              EXPECT_EQ(src, dst) << what << ": in place";
            }
          }
  EXPECT_GT(lost, 0) << "no call lost alpha: the flag is not shown to do anything";
  // A stride below the width is refused, and nothing past its rows is read.
  for (const std::ptrdiff_t bad : {std::ptrdiff_t{w - 5}, std::ptrdiff_t{-1}}) {
    // Holds 18 * 14 = 252 pixels, fewer than the 322 of a 23 x 14 image. Since the flag depends on
    // the input's alphas, the stride has to be refused before they are scanned, or the scan would
    // run past the end.
    std::vector<kessrond_pixel> small(static_cast<std::size_t>(w - 5) * h, 0xFF0080FFu);
    EXPECT_EQ(kessrond_apply_with(KESSROND_ROT_BLUR_S, nullptr, 0, small.data(), bad, w, h,
                                  strong[1].data(), strong[1].size(), nullptr, &keep),
              KESSROND_ERROR_SIZE);
  }
  // Without the flag, and with options too short to hold it, kessrond_apply's words.
  const Words input(n, 0xFF0080FFu);
  Words plain = input, with = input;
  kessrond_call_options none{sizeof(kessrond_call_options), 0, nullptr, nullptr};
  // The stated size ends right before the flags field. Although the flag is set in memory, the
  // call must treat it as absent, as it would for a caller with a shorter structure.
  kessrond_call_options shorter{offsetof(kessrond_call_options, flags), KESSROND_KEEP_OPAQUE,
                                nullptr, nullptr};
  for (const kessrond_call_options* o :
       {&none, &shorter, static_cast<kessrond_call_options*>(nullptr)}) {
    // Both images are reset for each options pointer, since the blur works in place and would
    // otherwise start from the previous round's output.
    plain = with = input;
    ASSERT_EQ(kessrond_apply(KESSROND_RAD_BLUR, nullptr, 0, plain.data(), 0, w, h, strong[4].data(),
                             4, nullptr),
              KESSROND_OK);
    ASSERT_EQ(kessrond_apply_with(KESSROND_RAD_BLUR, nullptr, 0, with.data(), 0, w, h,
                                  strong[4].data(), 4, nullptr, o),
              KESSROND_OK);
    EXPECT_EQ(with, plain);
  }
}

// Every error answers its status, sets *result to the untouched input and
// writes nothing.
TEST(ApiErrors, NothingTouched) {
  // Nine values, as many as the longest parameter list has, so one array serves every filter; the
  // shorter lists ignore the rest.
  const double p[] = {30, 2, 1, 0.1, 3, 0.3, 0.5, 0, 7};
  // 64 words are just enough for the 8 x 8 cases. The larger sizes in the table must therefore be
  // refused before a pixel is read or written.
  Words a(64, 0x11111111u), b(64, 0x22222222u);
  // One call and its expected status. The two flags choose between a real buffer and a null
  // pointer, and the filter is a plain int so that values outside the enumeration can be given.
  struct Case {
    const char* what;
    int filter;
    bool source, destination;
    std::ptrdiff_t ss, ds;
    std::int32_t w, h;
    const double* params;
    std::size_t count;
    kessrond_status status;
  };
  // The first size is exactly at the limit: 65536 * 8192 * 4 bytes = 2^31. In the second, the byte
  // count is near 2^34 and would wrap in 32-bit arithmetic.
  const Case cases[] = {
      {"too large", 0, true, true, 0, 0, 65536, 8192, p, 9, KESSROND_ERROR_SIZE},
      {"too large, wide", 3, true, true, 0, 0, INT32_MAX, 2, p, 9, KESSROND_ERROR_SIZE},
      {"both negative", 2, true, true, 0, 0, -4, -4, p, 9, KESSROND_ERROR_SIZE},
      {"source stride below width", 2, true, true, 7, 0, 8, 8, p, 9, KESSROND_ERROR_SIZE},
      {"destination stride below width", 4, true, true, 0, -8, 8, 8, p, 9, KESSROND_ERROR_SIZE},
      {"stride beyond the address range", 5, true, true, PTRDIFF_MAX / 2, 0, 8, 8, p, 9,
       KESSROND_ERROR_SIZE},
      {"null destination", 0, true, false, 0, 0, 8, 8, p, 9, KESSROND_ERROR_ARGUMENT},
      {"null source", 3, false, true, 0, 0, 8, 8, p, 9, KESSROND_ERROR_ARGUMENT},
      {"unknown filter", 7, true, true, 0, 0, 8, 8, p, 9, KESSROND_ERROR_ARGUMENT},
      {"negative filter", -1, true, true, 0, 0, 8, 8, p, 9, KESSROND_ERROR_ARGUMENT},
      {"null parameters", 6, true, true, 0, 0, 8, 8, nullptr, 3, KESSROND_ERROR_ARGUMENT},
      {"empty", 1, true, true, 0, 0, 0, 8, p, 9, KESSROND_OK},
      {"empty, negative width", 6, false, false, 0, 0, -3, 8, p, 9, KESSROND_OK},
      {"empty with a bad stride", 2, true, true, 3, 3, 8, 0, p, 9, KESSROND_OK},
  };
  for (const Case& c : cases) {
    Words sa = a, sb = b;
    const kessrond_pixel* src = c.source ? sa.data() : nullptr;
    kessrond_pixel* dst = c.destination ? sb.data() : nullptr;
    // Starts at an address that is neither null nor one of the images, so a call that forgets to
    // set the result is caught even where null is the expected answer.
    const kessrond_pixel* result = reinterpret_cast<const kessrond_pixel*>(&c);
    EXPECT_EQ(kessrond_apply(static_cast<kessrond_filter>(c.filter), src, c.ss, dst, c.ds, c.w, c.h,
                             c.params, c.count, &result),
              c.status)
        << c.what;
    EXPECT_EQ(sa, a) << c.what;
    EXPECT_EQ(sb, b) << c.what;
    if (c.status != KESSROND_OK) {
      // The filter number is tested before it indexes the signature table. Null parameters also
      // count as unknown here: those errors answer with the source, or with the destination when
      // there is no source.
      const bool known = c.filter >= 0 && c.filter < 7 && c.params;
      const bool inPlace = known && kSignatures[c.filter].InPlace();
      // For a known filter the answer is its input even when that pointer is null: filter 0 with a
      // null destination gives null, although a source was passed.
      EXPECT_EQ(result, known ? (inPlace ? dst : src) : (src ? src : dst)) << c.what;
    }
    EXPECT_STRNE(kessrond_status_text(c.status), "unknown status");
  }
  // The named calls take the same checks.
  EXPECT_EQ(kessrond_rad_blur(nullptr, 4, 4, 0, 10, 0, 0, 0), KESSROND_ERROR_ARGUMENT);
  // Stride 3 is below the width of 4. The whirlpool call after it asks for 2^16 * 2^15 = 2^31
  // pixels, or 2^33 bytes.
  EXPECT_EQ(kessrond_rot_blur_s(b.data(), 4, 4, 3, 10, 0, 0, 0, 0), KESSROND_ERROR_SIZE);
  EXPECT_EQ(kessrond_whirlpool(a.data(), 0, b.data(), 0, 1 << 16, 1 << 15, 10, 3, 0, 0, 1),
            KESSROND_ERROR_SIZE);
  // The loop worked on copies, so b still holds its first fill unless one of the named calls just
  // above wrote to it.
  EXPECT_EQ(b, Words(64, 0x22222222u));
}

// The table follows the tool's defaults and the signature rows, and its
// helpers read it as documented.
TEST(ApiTable, Info) {
  ASSERT_EQ(kessrond_filter_info_of(KESSROND_FILTER_COUNT), nullptr);
  ASSERT_EQ(kessrond_filter_info_of(static_cast<kessrond_filter>(-1)), nullptr);
  // Walks the public table and checks each row against the helpers that read it: lookup by name
  // and by id, default values, and the mapping from the unit range.
  for (int f = 0; f < KESSROND_FILTER_COUNT; ++f) {
    const kessrond_filter_info* info = kessrond_filter_info_of(static_cast<kessrond_filter>(f));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(kessrond_find_filter(info->name), f);
    EXPECT_EQ(kessrond_find_filter(info->id), f);
    int amounts = 0;
    for (int i = 0; i < info->param_count; ++i) {
      const kessrond_param_info& p = info->params[i];
      // Summed over the parameters and compared with 1 below, so a filter with no amount and one
      // with two both fail. The other tests rely on the amount being parameter 0 when they
      // overwrite p[0].
      amounts += p.is_amount;
      EXPECT_LT(p.useful_min, p.useful_max) << info->name << " " << p.name;
      EXPECT_LT(p.map_low, p.map_high) << info->name << " " << p.name;
      EXPECT_TRUE(p.label && *p.label && p.description && *p.description);
      // The mapping's ends, and NaN as the default.
      const auto id = static_cast<kessrond_filter>(f);
      // NaN as the unit value asks for the default. The next check shows that values below the
      // range are clamped, -3 mapping like 0.
      EXPECT_EQ(kessrond_map_unit_value(id, i, kNan, 640, 480),
                kessrond_default_value(id, i, 640, 480));
      EXPECT_EQ(kessrond_map_unit_value(id, i, -3, 1, 1), kessrond_map_unit_value(id, i, 0, 1, 1));
    }
    EXPECT_EQ(amounts, 1) << info->name;
    EXPECT_EQ(info->params[0].is_amount, 1) << "the amount comes first";
  }
  // Every face's spelling of a filter, and names that are none.
  const struct {
    const char* name;
    int filter;
  } spellings[] = {
      {"rotblur_s", KESSROND_ROT_BLUR_S},
      {"WHIRLPOOL", KESSROND_WHIRLPOOL},
      {"RotBlur_S", KESSROND_ROT_BLUR_S},
      {"rot_blur_s", KESSROND_ROT_BLUR_S},
      {"rot-blur-s", KESSROND_ROT_BLUR_S},
      {"kessrond:rot-blur-s", KESSROND_ROT_BLUR_S},
      {"KESSROND:Rot-Blur-L", KESSROND_ROT_BLUR_L},
      {"Kessrond RotHardBlur", KESSROND_ROT_HARD_BLUR},
      {"kessrond_dir_hard_blur", KESSROND_DIR_HARD_BLUR},
      {"rad-hard-blur", KESSROND_RAD_HARD_BLUR},
      {"RotBlur-S", KESSROND_ROT_BLUR_S},
      {"Whirl", -1},
      {"kessrond:", -1},
      {"kessrond", -1},
      {"kessrondwhirlpool", -1},
      {"gegl:rot-blur-s", -1},
      {"rot blur s", -1},
      {"rot_blur_s ", -1},
      {"", -1},
  };
  // The accepted names show the rules: letter case does not matter, and underscores, hyphens or
  // joined words are equivalent. A prefix needs a separator and a filter name after it. Partial
  // names, foreign prefixes and trailing blanks give -1.
  for (const auto& c : spellings) EXPECT_EQ(kessrond_find_filter(c.name), c.filter) << c.name;
  EXPECT_EQ(kessrond_find_filter(nullptr), -1);
  // Half the shorter side, whole pixels, at least 1.
  EXPECT_EQ(kessrond_default_value(KESSROND_WHIRLPOOL, 1, 640, 481), 240);
  EXPECT_EQ(kessrond_default_value(KESSROND_ROT_HARD_BLUR, 1, 1, 9), 1);
  // This default does not follow the frame: it is 14 even at 1 x 9. The line after it asks for a
  // parameter that does not exist and expects 0.
  EXPECT_EQ(kessrond_default_value(KESSROND_DIR_HARD_BLUR, 1, 1, 9), 14);
  EXPECT_EQ(kessrond_default_value(KESSROND_DIR_HARD_BLUR, 99, 1, 9), 0);
  // Offsets follow the frame; integers round; a choice names its values.
  EXPECT_EQ(kessrond_map_unit_value(KESSROND_RAD_BLUR, 1, 1, 640, 480), 960);
  EXPECT_EQ(kessrond_map_unit_value(KESSROND_RAD_BLUR, 2, 0, 640, 480), -720);
  EXPECT_EQ(kessrond_map_unit_value(KESSROND_RAD_BLUR, 0, 0, 640, 480), 0);
  EXPECT_EQ(kessrond_scale_size(KESSROND_SCALE_WIDTH, 640, 480), 640);
  EXPECT_EQ(kessrond_scale_size(KESSROND_SCALE_HEIGHT, 640, 480), 480);
  EXPECT_EQ(kessrond_scale_size(KESSROND_SCALE_SHORTER_SIDE, 321, 481), 321);
  EXPECT_EQ(kessrond_scale_size(KESSROND_SCALE_ABSOLUTE, 640, 480), 1);
  const double kInf = std::numeric_limits<double>::infinity();
  // The values straddle the 32-bit limits. 2147483647.5 and -2147483648.9 still truncate into
  // range, while 2147483648.0 and -2147483649.0 do not, and the public helper has to convert them
  // as the core does.
  for (const double v : {3.9, -3.9, 2147483647.5, -2147483648.9, 2147483648.0, -2147483649.0, kInf,
                         -kInf, std::nan("")})
    EXPECT_EQ(kessrond_truncate(v), kessrond::TruncToInt(v)) << v;
  EXPECT_EQ(kessrond_map_unit_value(KESSROND_WHIRLPOOL, 2, 0.5001, 641, 480), 0);
  EXPECT_EQ(kessrond_map_unit_value(KESSROND_WHIRLPOOL, 4, 0.7, 1, 1), 1);
  const kessrond_param_info& mode = kessrond_filter_info_of(KESSROND_WHIRLPOOL)->params[4];
  // An assertion and not an expectation, because the lines after it index the list of choices.
  // That list ends with a null pointer, so a null at index 2 means two choices.
  ASSERT_EQ(mode.kind, KESSROND_KIND_CHOICE);
  EXPECT_NE(mode.choices[1], nullptr);
  EXPECT_EQ(mode.choices[2], nullptr);
}

// The questions about a call, and the library's settings.
TEST(ApiQuestions, PassesAndUnchanged) {
  const double spin[] = {14, 0, 0, 0, 0};
  const double none[] = {0, 0, 0, 0, 0};
  // 640 x 480 centred: the farthest corner is 400 away, 400 * 14 deg = 97.7 px of arc: N = 128.
  EXPECT_EQ(kessrond_pass_count(KESSROND_ROT_BLUR_L, 640, 480, spin, 5), 7);
  EXPECT_EQ(kessrond_pass_count(KESSROND_ROT_BLUR_L, 640, 480, none, 5), 0);
  EXPECT_EQ(kessrond_pass_count(KESSROND_WHIRLPOOL, 640, 480, spin, 5), 0);
  EXPECT_EQ(kessrond_leaves_unchanged(KESSROND_ROT_BLUR_L, 640, 480, spin, 5), 0);
  EXPECT_EQ(kessrond_leaves_unchanged(KESSROND_ROT_BLUR_L, 640, 480, none, 5), 1);
  EXPECT_EQ(kessrond_leaves_unchanged(KESSROND_WHIRLPOOL, 640, 480, none, 5), 1);
  EXPECT_EQ(kessrond_leaves_unchanged(KESSROND_WHIRLPOOL, 640, 480, spin, 5), 0);
  const double tiny[] = {1, 0, 0, 0, 0};
  // The corner of a 3 x 3 image is 2.12 away, where one degree is about 0.04 px of arc: a nonzero
  // angle that still counts as leaving the image unchanged.
  EXPECT_EQ(kessrond_leaves_unchanged(KESSROND_ROT_BLUR_S, 3, 3, tiny, 5), 1);
  // 8 x 8: the farthest corner is 5.66 away, 15 deg of arc 1.48 px: N = 2, one pass whose two
  // nearest taps are the pixel itself, so the blur makes a pass and changes nothing.
  const double shortArc[] = {15, 0, 0, 0, 0};
  EXPECT_EQ(kessrond_pass_count(KESSROND_ROT_BLUR_L, 8, 8, shortArc, 5), 1);
  // With N = 2 the single pass has h = 2 >> 1 = 1 and q = 0, so both taps turn by 0. The answer
  // thus cannot be derived from the pass count being 0 alone.
  EXPECT_EQ(kessrond_leaves_unchanged(KESSROND_ROT_BLUR_L, 8, 8, shortArc, 5), 1);

  EXPECT_STREQ(kessrond_version(), "0.3.0");
  // Checked at compile time: lower and equal versions satisfy the macro, and a higher minor or
  // major version does not.
  static_assert(KESSROND_VERSION_AT_LEAST(0, 3) && KESSROND_VERSION_AT_LEAST(0, 0) &&
                    !KESSROND_VERSION_AT_LEAST(0, 4) && !KESSROND_VERSION_AT_LEAST(1, 0),
                "the version check");
  const std::string level = kessrond_kernel_level();
  EXPECT_TRUE(level == "reference" || level == "portable" || level == "sse2" || level == "avx2" ||
              level == "avx512")
      << level;
  // The setter returns the previous setting. Putting the old value back therefore also proves that
  // 3 had been stored, and leaves the other tests with the thread count they started with.
  const int before = kessrond_set_threads(3);
  EXPECT_EQ(kessrond_set_threads(before), 3);
}

}  // namespace
