// A call of one of the seven filters by its place in the signature table,
// with its arguments by position: what the public face, the benchmarks and
// the tests use instead of spelling out each filter's parameter list. The build checks every core
// function against its row (count, order and kind of the parameters, result convention).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/signatures.h"
#include "common/convert.h"
#include "common/pixel.h"
#include "remap/remap.h"
#include "smooth/smooth.h"

namespace kessrond {

// The core function of each row, in table order.
inline constexpr auto kCoreFunctions = std::make_tuple(
    &RotBlurL, &RotBlurS, &RotHardBlur, &Whirlpool, &RadBlur, &RadHardBlur, &DirHardBlur);
static_assert(std::tuple_size_v<decltype(kCoreFunctions)> == kFilterCount);

// Argument values by position (index 0 unused); each position holds the
// value of its kind. `CallValues v{}` starts with every value 0 (and null);
// plain `CallValues v;` leaves them unset, for a caller that sets every
// position of the filter's signature, as the module does on each call.
struct CallValues {
  PackedPixel* pixels[kMaxArity + 1];
  std::int32_t integers[kMaxArity + 1];
  double numbers[kMaxArity + 1];

  // Sets the argument of that name as the module would read the number
  // `value` (an integer argument truncated); false if there is none.
  bool Set(const Signature& signature, std::string_view name, double value) {
    const int position = signature.PositionOf(name);
    if (position == 0) return false;
    if (signature.At(position).kind == ArgKind::kInteger)
      integers[position] = TruncToInt(value);
    else
      numbers[position] = value;
    return true;
  }
};

// What a call gave: in place, whether the scratch images were obtained;
// otherwise the image that holds the result.
struct CallResult {
  bool obtained = true;
  const PackedPixel* image = nullptr;
};

namespace call_detail {

template <typename T>
struct Parameter;
template <>
struct Parameter<PackedPixel*> {
  static constexpr ArgKind kKind = ArgKind::kPixels;
  static PackedPixel* Get(const CallValues& v, int p) { return v.pixels[p]; }
};
template <>
struct Parameter<const PackedPixel*> {
  static constexpr ArgKind kKind = ArgKind::kPixels;
  static const PackedPixel* Get(const CallValues& v, int p) { return v.pixels[p]; }
};
template <>
struct Parameter<std::int32_t> {
  static constexpr ArgKind kKind = ArgKind::kInteger;
  static std::int32_t Get(const CallValues& v, int p) { return v.integers[p]; }
};
template <>
struct Parameter<double> {
  static constexpr ArgKind kKind = ArgKind::kNumber;
  static double Get(const CallValues& v, int p) { return v.numbers[p]; }
};

template <std::size_t kId, typename R, typename... P, std::size_t... I>
R Invoke(R (*function)(P...), const CallValues& v, std::index_sequence<I...>) {
  constexpr const Signature& s = kSignatures[kId];
  static_assert(sizeof...(P) == static_cast<std::size_t>(s.arity), "parameter count");
  static_assert(((Parameter<P>::kKind == s.At(static_cast<int>(I) + 1).kind) && ...),
                "parameter kinds");
  static_assert(std::is_same_v<R, bool> == s.InPlace(), "result convention");
  return function(Parameter<P>::Get(v, static_cast<int>(I) + 1)...);
}

template <typename R, typename... P>
constexpr std::size_t ArityOf(R (*)(P...)) {
  return sizeof...(P);
}

}  // namespace call_detail

// Calls row kId's core function with the values at its positions.
template <std::size_t kId>
[[nodiscard]] auto CallCore(const CallValues& v) {
  constexpr auto function = std::get<kId>(kCoreFunctions);
  return call_detail::Invoke<kId>(function, v,
                                  std::make_index_sequence<call_detail::ArityOf(function)>());
}

namespace call_detail {

template <std::size_t kId>
CallResult CallAsResult(const CallValues& v) {
  CallResult r;
  if constexpr (kSignatures[kId].InPlace()) {
    r.obtained = CallCore<kId>(v);
    r.image = v.pixels[1];
  } else {
    r.image = CallCore<kId>(v);
  }
  return r;
}

template <std::size_t... I>
CallResult CallAt(std::size_t id, const CallValues& v, std::index_sequence<I...>) {
  using Caller = CallResult (*)(const CallValues&);
  static constexpr Caller kCallers[] = {&CallAsResult<I>...};
  return kCallers[id](v);
}

}  // namespace call_detail

// Calls the filter at place `id` (below kFilterCount) of the table.
[[nodiscard]] inline CallResult CallFilter(std::size_t id, const CallValues& v) {
  return call_detail::CallAt(id, v, std::make_index_sequence<kFilterCount>());
}

}  // namespace kessrond
