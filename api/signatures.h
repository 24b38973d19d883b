// The seven library functions' signatures, in registration order: name,
// result convention, amount argument and every argument by position with
// its name and kind. The C face (api/), the tests and the benchmarks read
// them from here (the module and the tool through the C face), so that a new
// parameter is added in one place.
//
// Each row's argument text is "name:kind ..." in ascending position, with
// kind one of pixels, integer, number. The rows keep this one-line form:
// the build reads them with a pattern to write the table the Lua tests use
// (cmake/Signatures.cmake), and the fuzzer's seed maker reads them too.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace kessrond {

enum class ArgKind : unsigned char { kPixels, kInteger, kNumber };
// In place: nothing pushed, the script receives its last argument.
// Pointer: one light userdata, the address of the image holding the result.
enum class ResultKind : unsigned char { kInPlace, kPointer };

struct SignatureRow {
  const char* name;
  ResultKind result;
  const char* amount;  // the number argument whose value 0 is an early out
  const char* args;
};

// clang-format off
inline constexpr SignatureRow kSignatureRows[] = {
  {"RotBlur_L", ResultKind::kInPlace, "angle", "buffer:pixels width:integer height:integer angle:number offsetX:number offsetY:number bias:number stepExponent:number"},
  {"RotBlur_S", ResultKind::kInPlace, "angle", "buffer:pixels width:integer height:integer angle:number offsetX:number offsetY:number bias:number stepExponent:number"},
  {"RotHardBlur", ResultKind::kPointer, "angle", "source:pixels destination:pixels width:integer height:integer angle:number radius:number offsetX:number offsetY:number count:integer uniformity:number curve:number balance:number seed:integer"},
  {"Whirlpool", ResultKind::kPointer, "angle", "source:pixels destination:pixels width:integer height:integer angle:number radius:number offsetX:integer offsetY:integer mode:integer"},
  {"RadBlur", ResultKind::kInPlace, "amount", "buffer:pixels width:integer height:integer amount:number offsetX:number offsetY:number zoomBias:number"},
  {"RadHardBlur", ResultKind::kPointer, "strength", "source:pixels destination:pixels width:integer height:integer strength:number offsetX:number offsetY:number count:integer uniformity:number curve:number balance:number seed:integer"},
  {"DirHardBlur", ResultKind::kPointer, "strength", "source:pixels destination:pixels width:integer height:integer strength:number segmentWidth:integer direction:number uniformity:number curve:number balance:number seed:integer"},
};
// clang-format on

inline constexpr std::size_t kFilterCount = sizeof kSignatureRows / sizeof kSignatureRows[0];
inline constexpr int kMaxArity = 16;

struct Arg {
  std::string_view name;
  ArgKind kind = ArgKind::kNumber;
};

// A row taken apart. Positions count from 1, as on the Lua stack.
struct Signature {
  const char* name = "";
  ResultKind result = ResultKind::kInPlace;
  int arity = 0;
  int amount = 0;  // position of the amount argument
  int width = 0;   // positions of the image size
  int height = 0;
  int pixelArgs = 0;  // the pixel arguments are the first ones
  Arg args[kMaxArity] = {};

  [[nodiscard]] constexpr const Arg& At(int position) const { return args[position - 1]; }
  [[nodiscard]] constexpr bool InPlace() const { return result == ResultKind::kInPlace; }
  // The position of the argument of that name; 0 if there is none.
  [[nodiscard]] constexpr int PositionOf(std::string_view argName) const {
    for (int i = 0; i < arity; ++i)
      if (args[i].name == argName) return i + 1;
    return 0;
  }
};

namespace signature_detail {

constexpr ArgKind KindNamed(std::string_view text) {
  if (text == "pixels") return ArgKind::kPixels;
  if (text == "integer") return ArgKind::kInteger;
  if (text == "number") return ArgKind::kNumber;
  throw "unknown argument kind";  // not a constant expression: the build fails
}

constexpr Signature Parse(const SignatureRow& row) {
  Signature s;
  s.name = row.name;
  s.result = row.result;
  const std::string_view text = row.args;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos || s.arity == kMaxArity) throw "malformed signature";
    s.args[s.arity++] = Arg{word.substr(0, colon), KindNamed(word.substr(colon + 1))};
    at = end + 1;
  }
  while (s.pixelArgs < s.arity && s.args[s.pixelArgs].kind == ArgKind::kPixels) ++s.pixelArgs;
  for (int i = s.pixelArgs; i < s.arity; ++i)
    if (s.args[i].kind == ArgKind::kPixels) throw "the pixel arguments come first";
  s.amount = s.PositionOf(row.amount);
  s.width = s.PositionOf("width");
  s.height = s.PositionOf("height");
  if (s.amount == 0 || s.At(s.amount).kind != ArgKind::kNumber) throw "the amount is a number";
  if (s.width != s.pixelArgs + 1 || s.height != s.width + 1) throw "the size follows the pixels";
  if (s.pixelArgs != (s.InPlace() ? 1 : 2)) throw "one buffer in place, two otherwise";
  return s;
}

template <std::size_t... I>
constexpr auto ParseAll(std::index_sequence<I...>) {
  struct Table {
    Signature rows[sizeof...(I)];
    constexpr const Signature& operator[](std::size_t i) const { return rows[i]; }
    constexpr const Signature* begin() const { return rows; }
    constexpr const Signature* end() const { return rows + sizeof...(I); }
  };
  return Table{{Parse(kSignatureRows[I])...}};
}

}  // namespace signature_detail

// kSignatures[i] is the i-th registered function.
inline constexpr auto kSignatures =
    signature_detail::ParseAll(std::make_index_sequence<kFilterCount>());

// The signature of that name; null if there is none.
[[nodiscard]] constexpr const Signature* FindSignature(std::string_view name) {
  for (const Signature& s : kSignatures)
    if (std::string_view(s.name) == name) return &s;
  return nullptr;
}

}  // namespace kessrond
