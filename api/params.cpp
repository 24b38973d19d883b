// The filters' table of the public face: for every filter its summary and,
// for every parameter after the image size, a label, a description, the
// default, the useful range and the mapping from a host's 0..1 value. Which
// parameters a filter has, in which order and of which kind, is the
// signature table's: the build checks every row here against it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/params.h"
#include "api/signatures.h"
#include "common/convert.h"
#include "kessrond/kessrond.h"

namespace kessrond {
namespace {

// Short names for the public enums, so that each table row below fits on a few lines.
constexpr kessrond_kind kNum = KESSROND_KIND_NUMBER;
constexpr kessrond_kind kInt = KESSROND_KIND_INTEGER;
constexpr kessrond_kind kChoice = KESSROND_KIND_CHOICE;
// The size of this scale is 1, so a value mapped on it comes out unchanged; the other three
// multiply by a length of the image.
constexpr kessrond_scale kAbs = KESSROND_SCALE_ABSOLUTE;
constexpr kessrond_scale kW = KESSROND_SCALE_WIDTH;
constexpr kessrond_scale kH = KESSROND_SCALE_HEIGHT;
constexpr kessrond_scale kShort = KESSROND_SCALE_SHORTER_SIDE;

// A full turn in radians, the top of the `direction` range; the 6.2832 in that row's text is the
// same value rounded.
constexpr double kTurn = 6.283185307179586;

// A parameter row, in the order of kessrond_param_info's fields.
constexpr kessrond_param_info P(const char* name, const char* label, const char* description,
                                kessrond_kind kind, double value, double usefulMin,
                                double usefulMax, double low, double high,
                                kessrond_scale scale = kAbs) {
  // Fields are filled by position, so a change in the order of kessrond_param_info's fields has to
  // be made here too. A plain row starts as not the amount, with an absolute default, no default
  // text and no choices; Amount, Sized and WhirlpoolMode change those on a copy.
  return {name,    label,     description, kind, 0,    value, kAbs,
          nullptr, usefulMin, usefulMax,   low,  high, scale, nullptr};
}
// Marks the parameter at the signature's `amount` position. MatchesSignatures wants the mark on
// that row and on no other, so moving it to another parameter stops the build.
constexpr kessrond_param_info Amount(kessrond_param_info p) {
  p.is_amount = 1;
  return p;
}
// Turns the default from a plain value into a fraction of an image length: 0.5 with kShort means
// 240 for a 640 x 480 image. The text is for people to read; kessrond_default_value computes the
// number from the fraction and the scale.
constexpr kessrond_param_info Sized(kessrond_param_info p, kessrond_scale scale, const char* text) {
  p.default_scale = scale;
  p.default_text = text;
  return p;
}

// The centre's offsets: up to one and a half frames either way, so a host
// can put the centre well outside the picture.
constexpr kessrond_param_info OffsetX(const char* description, kessrond_kind kind = kNum) {
  // The mapping is in image widths: on an 800 pixel wide image 0.5 gives 0 (the middle), 0.75
  // gives 600 and 1 gives 1200. The kind is a parameter because Whirlpool takes whole offsets
  // while the other filters take fractional ones, and the signature check compares it.
  return P("offsetX", "Centre offset x", description, kind, 0, -1.5, 1.5, -1.5, 1.5, kW);
}
// As OffsetX, but the mapped value is multiplied by the image height.
constexpr kessrond_param_info OffsetY(const char* description, kessrond_kind kind = kNum) {
  return P("offsetY", "Centre offset y", description, kind, 0, -1.5, 1.5, -1.5, 1.5, kH);
}
// Shared by the rows that measure from the middle of the image; RotHardBlur and Whirlpool measure
// from the halved size as a whole number and bring their own text.
constexpr const char* kOffsetX =
    "Moves the centre from the middle of the image, in pixels (right is positive).";
constexpr const char* kOffsetY =
    "Moves the centre from the middle of the image, in pixels (down is positive).";

// Both rotational blurs point at this one array, so an edit here changes both, and it has to match
// both signatures. The angle's mapping starts at 0, below the useful minimum of 1, so that a
// host's slider can reach "changes nothing".
constexpr kessrond_param_info kSpinBlur[] = {
    Amount(P("angle", "Angle",
             "Total blur angle in degrees: the samples spread over about half of it to either "
             "side of each pixel; 0 or negative changes nothing (useful 1 to 360).",
             kNum, 14, 1, 360, 0, 360)),
    OffsetX(kOffsetX),
    OffsetY(kOffsetY),
    P("bias", "Bias",
      "Percent that shifts the spread along the arc: 0 symmetric, 100 and -100 all to one side "
      "(useful -100 to 100).",
      kNum, 0, -100, 100, -100, 100),
    P("stepExponent", "Step exponent",
      "Each unit halves the number of samples: faster and coarser; its sign is ignored "
      "(useful 0 to 3).",
      kNum, 0, 0, 3, 0, 3),
};

// The amount maps straight to percent, so a host value of 0.18 gives the default of 18; for the
// zoom bias the neutral 0 lies at 0.5.
constexpr kessrond_param_info kRadBlur[] = {
    Amount(P("amount", "Amount",
             "Streak length in percent of each pixel's distance from the centre; 0 changes "
             "nothing (useful 2 to 100).",
             kNum, 18, 2, 100, 0, 100)),
    OffsetX(kOffsetX),
    OffsetY(kOffsetY),
    P("zoomBias", "Zoom bias",
      "Where the streak lies: 0 centred on the pixel, 1 on the centre side, -1 on the outer "
      "side (useful -1 to 1).",
      kNum, 0, -1, 1, -1, 1),
};

// The profile that the three hard blurs share, after their own parameters.
#define KESSROND_PROFILE_PARAMS                                                              \
  P("uniformity", "Uniformity",                                                              \
    "0: segment strengths drawn at random; 1: all equal, a plain zig-zag; between: a mix "   \
    "(useful 0 to 1).",                                                                      \
    kNum, 0.35, 0, 1, 0, 1),                                                                 \
      P("curve", "Curve",                                                                    \
        "Transition between segments: 0 linear, positive eased, negative abrupt (useful -1 " \
        "to 1).",                                                                            \
        kNum, 0.6, -1, 1, -1, 1),                                                            \
      P("balance", "Balance",                                                                \
        "Weights the two directions of displacement: 0 even, 1 only positive, -1 only "      \
        "negative (useful -1 to 1).",                                                        \
        kNum, 0, -1, 1, -1, 1),                                                              \
      P("seed", "Seed",                                                                      \
        "Chooses the pattern of the segment strengths; seed and -seed give the same one "    \
        "(any whole number).",                                                               \
        kInt, 7, 0, 1000, 0, 1000)

// The shared profile rows must stay last and in their order, since a row's index is also the index
// of its value in the `params` array of a call. The ring count maps as 1 + 49v and is then
// rounded: 0.1 gives 5.9, so 6 rings.
constexpr kessrond_param_info kRotHardBlur[] = {
    Amount(P("angle", "Angle",
             "Turn of a ring per unit of profile, in degrees: rings turn up to half of it either "
             "way; the sign swaps the directions, 0 changes nothing (useful 2 to 90).",
             kNum, 16, 2, 90, 0, 90)),
    Sized(P("radius", "Radius",
            "Distance from the centre, in pixels, over which `count` rings pass (useful 20 to "
            "1000).",
            kNum, 0.5, 20, 1000, 0, 1, kShort),
          kShort, "half the shorter side"),
    OffsetX("Moves the centre from (width div 2), in pixels (right is positive)."),
    OffsetY("Moves the centre from (height div 2), in pixels (down is positive)."),
    P("count", "Rings", "Rings (profile segments) per radius (useful 1 to 50).", kInt, 6, 1, 50, 1,
      50),
    KESSROND_PROFILE_PARAMS,
};

// An entry's index is the value of `mode` it stands for, and the null ends the list, as no count
// goes with it.
constexpr const char* const kWhirlpoolModes[] = {"square", "fade", nullptr};

// A function, because P leaves `choices` null and a choice row without its list fails the build
// check. Mapped host values are rounded, so anything from 0.5 up selects 1 (fade) and anything
// below it 0 (square).
constexpr kessrond_param_info WhirlpoolMode() {
  kessrond_param_info p =
      P("mode", "Mode",
        "0 (square): the turn grows with the square of the distance, without bound beyond the "
        "radius; 1 (fade), or any other value: it fades out exponentially from the centre.",
        kChoice, 1, 0, 1, 0, 1);
  p.choices = kWhirlpoolModes;
  return p;
}

// The angle's range is symmetric, so a host value of 0.5 means no turn, and the two ends are two
// full turns either way.
constexpr kessrond_param_info kWhirlpool[] = {
    Amount(P("angle", "Angle",
             "Rotation in degrees: at the radius (mode 0) or at the centre (other modes); "
             "negative turns the other way, 0 changes nothing (useful -720 to 720).",
             kNum, 140, -720, 720, -720, 720)),
    Sized(P("radius", "Radius",
            "Reference distance from the centre in pixels at which the turn is measured "
            "(useful 20 to 1000).",
            kNum, 0.5, 20, 1000, 0, 1, kShort),
          kShort, "half the shorter side"),
    OffsetX("Moves the centre from (width div 2), in whole pixels (right is positive).", kInt),
    OffsetY("Moves the centre from (height div 2), in whole pixels (down is positive).", kInt),
    WhirlpoolMode(),
};

// The default strength of 0.16 gives distance factors from 0.92 to 1.08, and the default 9 cycles
// make 18 wedges.
constexpr kessrond_param_info kRadHardBlur[] = {
    Amount(P("strength", "Strength",
             "Change of the distance factor per unit of profile, a fraction: factors between 1 - "
             "strength/2 and 1 + strength/2; the sign swaps zooming in and out, 0 changes "
             "nothing (useful 0.02 to 0.6).",
             kNum, 0.16, 0.02, 0.6, 0, 0.6)),
    OffsetX(kOffsetX),
    OffsetY(kOffsetY),
    P("count", "Cycles",
      "Profile cycles per full turn, two wedges each; the pattern closes without a seam (useful "
      "1 to 60).",
      kInt, 9, 1, 60, 1, 60),
    KESSROND_PROFILE_PARAMS,
};

// The only filter here without a centre. The band width maps from 2, so a host's 0..1 value never
// yields a zero or negative width; 0.5 gives 2 + 50 = 52 pixels, whatever the image size.
constexpr kessrond_param_info kDirHardBlur[] = {
    Amount(P("strength", "Strength",
             "Displacement in pixels per unit of profile: bands move up to half of it either "
             "way; the sign reverses every shift, 0 changes nothing (useful 2 to 100).",
             kNum, 24, 2, 100, 0, 100)),
    P("segmentWidth", "Band width",
      "Band width in pixels, measured across the direction; a negative width reverses the "
      "pattern (useful 2 to 100).",
      kInt, 14, 2, 100, 2, 100),
    P("direction", "Direction",
      "Direction in radians: 0 shifts to the right, 1.5708 downwards (useful 0 to 6.2832).", kNum,
      0.35, 0, kTurn, 0, kTurn),
    KESSROND_PROFILE_PARAMS,
};

#undef KESSROND_PROFILE_PARAMS

// Takes the array by reference so that N, and with it the parameter count, comes from the array
// itself and cannot disagree with it. The row keeps a pointer to the array, which therefore has to
// live as long as the table, as the namespace-scope arrays above do.
template <std::size_t N>
constexpr kessrond_filter_info Row(const char* name, const char* id, const char* summary,
                                   int inPlace, const kessrond_param_info (&params)[N]) {
  return {name, id, summary, inPlace, static_cast<int>(N), params};
}

// In the signature table's order, which is the enum's.
constexpr kessrond_filter_info kFilters[] = {
    Row("RotBlur_L", "rot_blur_l", "Rotational blur about a movable centre, nearest-pixel taps", 1,
        kSpinBlur),
    Row("RotBlur_S", "rot_blur_s", "Rotational (spin) blur about a movable centre, bilinear taps",
        1, kSpinBlur),
    Row("RotHardBlur", "rot_hard_blur", "Concentric rings turned back and forth by varied angles",
        0, kRotHardBlur),
    Row("Whirlpool", "whirlpool", "Twists the image about a movable centre", 0, kWhirlpool),
    Row("RadBlur", "rad_blur", "Radial (zoom) blur towards or away from a movable centre", 1,
        kRadBlur),
    Row("RadHardBlur", "rad_hard_blur",
        "Wedges about a movable centre zoomed in and out by varied factors", 0, kRadHardBlur),
    Row("DirHardBlur", "dir_hard_blur", "Parallel bands shifted back and forth along a direction",
        0, kDirHardBlur),
};

// Compares the characters, not the pointers, and can run at compile time, which MatchesSignatures
// needs.
constexpr bool Same(const char* a, std::string_view b) { return std::string_view(a) == b; }

// Every row against its signature: name, result convention, and each
// parameter after the size by name and kind, the amount marked.
constexpr bool MatchesSignatures() {
  // Checked first, because the loop below indexes kFilters up to kFilterCount.
  if (sizeof kFilters / sizeof kFilters[0] != kFilterCount) return false;
  for (std::size_t f = 0; f < kFilterCount; ++f) {
    const Signature& s = kSignatures[f];
    const kessrond_filter_info& row = kFilters[f];
    if (!Same(row.name, s.name) || (row.in_place == 1) != s.InPlace()) return false;
    // Positions count from 1 and the parameters start right after the height: with the height at 3
    // and an arity of 8, the row needs five parameters.
    if (row.param_count != s.arity - s.height) return false;
    for (int i = 0; i < row.param_count; ++i) {
      // The same step from index to position as in ValuesOf, so `params[i]` of a call is the value
      // that row i describes.
      const Arg& arg = s.At(s.height + 1 + i);
      const kessrond_param_info& p = row.params[i];
      if (!Same(p.name, arg.name)) return false;
      // A choice counts as an integer, since the core receives it as one.
      const bool integer = p.kind != KESSROND_KIND_NUMBER;
      if (integer != (arg.kind == ArgKind::kInteger)) return false;
      if ((p.is_amount == 1) != (s.height + 1 + i == s.amount)) return false;
      // A choice must have its list, and no other kind may carry one.
      if ((p.kind == KESSROND_KIND_CHOICE) != (p.choices != nullptr)) return false;
    }
  }
  return true;
}
static_assert(MatchesSignatures(), "the filters' table follows the signature table");
// A filter's number is used directly as an index into kFilters and kSignatures, so the enum has to
// start at 0 and end with the last row.
static_assert(KESSROND_ROT_BLUR_L == 0 && KESSROND_DIR_HARD_BLUR + 1 == kFilterCount &&
              KESSROND_FILTER_COUNT == kFilterCount);

// Handles ASCII letters only and passes other bytes through, so matching does not depend on the
// locale as std::tolower would.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal ignoring case, with '-' read as '_'.
bool SameSpelling(const char* a, const char* b) {
  // Applied to both strings, so "Rot-Blur-S" and "rot_blur_s" fold to the same characters.
  const auto fold = [](char c) { return c == '-' ? '_' : Lower(c); };
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  // The loop ends with the shorter string; the two are equal only if both ended there. "rot_blur"
  // against "rot_blur_s" stops at 0 against '_' and fails.
  return *a == *b;
}

// What follows a leading "kessrond" and one of ':', ' ', '_', '-' (any
// case); null when the name has no such prefix.
const char* AfterPrefix(const char* name) {
  // Must be in lower case, as only the character from `name` is folded.
  const char* word = "kessrond";
  // A name shorter than the word is caught by its terminating 0, which equals no letter here, so
  // nothing past its end is read.
  for (; *word; ++word, ++name)
    if (Lower(*name) != *word) return nullptr;
  // Skips exactly one separator. "kessrond" alone gives null; "kessrond_" gives an empty string,
  // which matches no filter.
  return *name == ':' || *name == ' ' || *name == '_' || *name == '-' ? name + 1 : nullptr;
}

}  // namespace

// Looks up a parameter by its index from 0, not counting the images and the size. Null for an
// unknown filter or an index out of range, which both callers below answer with 0.
const kessrond_param_info* ParamInfo(kessrond_filter filter, int param) {
  const kessrond_filter_info* f = kessrond_filter_info_of(filter);
  if (f == nullptr || param < 0 || param >= f->param_count) return nullptr;
  return &f->params[param];
}

}  // namespace kessrond

extern "C" {

// The factor that turns a fraction into pixels; 1 for the absolute scale and for any unknown
// value, which leaves the number as it is.
double kessrond_scale_size(kessrond_scale scale, int32_t width, int32_t height) {
  switch (scale) {
    case KESSROND_SCALE_WIDTH:
      return width;
    case KESSROND_SCALE_HEIGHT:
      return height;
    case KESSROND_SCALE_SHORTER_SIDE:
      return width < height ? width : height;
    default:
      return 1;
  }
}

const kessrond_filter_info* kessrond_filter_info_of(kessrond_filter filter) {
  // As unsigned, a negative number becomes a very large one, so the single comparison below
  // rejects both ends of the range.
  const auto i = static_cast<unsigned>(filter);
  return i < kessrond::kFilterCount ? &kessrond::kFilters[i] : nullptr;
}

// Returns an int rather than the enum so that -1 can say that no filter has that name.
int kessrond_find_filter(const char* name) {
  if (name == nullptr) return -1;
  // Every face's spelling: "RotBlur_S" (Lua), "rot_blur_s" (Python),
  // "rot-blur-s" and "kessrond:rot-blur-s" (GEGL), "Kessrond RotBlur_S" and
  // "kessrond_rot_blur_s" (frei0r), any case.
  const char* rest = kessrond::AfterPrefix(name);
  // The whole name is tried first, then what follows the prefix; without a prefix `rest` is null
  // and its round ends at once. "kessrond:rot-blur-s" fails whole, then "rot-blur-s" matches the
  // id of row 1.
  for (const char* candidate : {name, rest})
    for (std::size_t i = 0; candidate != nullptr && i < kessrond::kFilterCount; ++i)
      if (kessrond::SameSpelling(candidate, kessrond::kFilters[i].name) ||
          kessrond::SameSpelling(candidate, kessrond::kFilters[i].id))
        return static_cast<int>(i);
  return -1;
}

double kessrond_default_value(kessrond_filter filter, int param, int32_t width, int32_t height) {
  const kessrond_param_info* p = kessrond::ParamInfo(filter, param);
  // 0 is also a real default, such as that of `bias`, so the result alone does not tell an unknown
  // parameter from a known one.
  if (p == nullptr) return 0;
  if (p->default_scale == KESSROND_SCALE_ABSOLUTE) return p->default_value;
  // A default that follows the size is whole pixels, at least 1: half the
  // shorter side of a 5 x 7 image is 2.
  const double v =
      std::trunc(p->default_value * kessrond_scale_size(p->default_scale, width, height));
  // Also covers tiny and empty images: for 1 x 1 the half is cut to 0 and raised to 1.
  return v >= 1 ? v : 1;
}

double kessrond_map_unit_value(kessrond_filter filter, int param, double v, int32_t width,
                               int32_t height) {
  const kessrond_param_info* p = kessrond::ParamInfo(filter, param);
  if (p == nullptr) return 0;
  // Has to come before the clamp: every comparison with NaN is false, so it would pass through the
  // next line unchanged. Infinities are clamped to an end of the range.
  if (std::isnan(v)) return kessrond_default_value(filter, param, width, height);
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  // Linear between the two ends, then scaled to the image where the parameter follows its size.
  double value = (p->map_low + v * (p->map_high - p->map_low)) *
                 kessrond_scale_size(p->map_scale, width, height);
  // Rounded only after scaling, so that the result is whole pixels and not a whole number of
  // widths: Whirlpool's x offset at 0.6 on a width of 101 is 0.3 * 101 = 30.3, so 30.
  if (p->kind != KESSROND_KIND_NUMBER) value = std::round(value);
  return value;
}

}  // extern "C"
