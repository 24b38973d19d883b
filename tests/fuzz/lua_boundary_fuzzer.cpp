// Fuzzes the seven library functions the way a script reaches them: through
// a real Lua 5.1 state, with argument lists of any length and any Lua kinds.
// A call must never touch memory it was not given, never change a buffer it
// only reads, never write past the W x H image, and must hand back exactly
// the results of its convention.
//
// Input: byte 0 picks the function (KESSROND_FUZZ_FUNCTION=<name> pins it),
// the build of the kernels (best, SSE2, reference) and the number of
// threads (1 to 4, so the work is split at different places),
// byte 1 the argument count (the function's own below 0xC0, else 0..16),
// then per argument a kind byte and its payload. Past the end every byte
// reads as 0, so any input decodes.
#include <sys/mman.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "api/signatures.h"
#include "common/convert.h"
#include "common/kernel_level.h"
#include "common/parallel.h"
#include "common/image_size.h"
#include "tests/robust/lua_host.h"

namespace {

using kessrond::kSignatures;
using kessrond::Signature;
constexpr int kFunctionCount = static_cast<int>(kessrond::kFilterCount);
constexpr int kMaxArgs = kessrond::kMaxArity;
// Images stay small so executions are fast; a size above this makes every
// buffer too small for the image, so the call must touch nothing.
constexpr std::int32_t kMaxPixels = 4096;
constexpr unsigned char kCanary = 0xA5;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  uint64_t U64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Pixel memory that a stray access cannot miss: the block lies between two
// inaccessible pages, flush against one of them (so a read or write just
// past that end faults), and the slack towards the other holds a canary.
class GuardedBlock {
 public:
  GuardedBlock() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = ((kMaxPixels + 8) * 4 + page_ - 1) / page_ * page_;
    void* p = mmap(nullptr, span_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<unsigned char*>(p);
    if (mprotect(base_, page_, PROT_NONE) != 0 ||
        mprotect(base_ + page_ + span_, page_, PROT_NONE) != 0)
      std::abort();
  }

  uint32_t* Place(size_t pixels, bool flushEnd) {
    unsigned char* data = base_ + page_;
    std::memset(data, kCanary, span_);
    bytes_ = pixels * 4;
    start_ = flushEnd ? data + span_ - bytes_ : data;
    return reinterpret_cast<uint32_t*>(start_);
  }

  bool CanaryIntact() const {
    const unsigned char* data = base_ + page_;
    for (const unsigned char* p = data; p < start_; ++p)
      if (*p != kCanary) return false;
    for (const unsigned char* p = start_ + bytes_; p < data + span_; ++p)
      if (*p != kCanary) return false;
    return true;
  }

 private:
  size_t page_ = 0, span_ = 0, bytes_ = 0;
  unsigned char* base_ = nullptr;
  unsigned char* start_ = nullptr;
};

GuardedBlock* Block(int i) {
  static GuardedBlock* blocks[kMaxArgs] = {};
  if (!blocks[i]) blocks[i] = new GuardedBlock();
  return blocks[i];
}

const double kInf = std::numeric_limits<double>::infinity();
// clang-format off
const double kSpecials[] = {
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), kInf,
    -kInf, -0.0, 0.0, 1.0, -1.0, 2.0, 0.5, -0.5, 1.5, 2.9, -2.9, 3.7, 0.999999999999,
    2147483647.0, 2147483647.9, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
    1e15, 9007199254740993.0, 1e308, DBL_MAX, -DBL_MAX, DBL_MIN, 5e-324, -5e-324, 1e-300,
    30.0, 31.0, 64.0, 100.0, -100.0, 180.0, 360.0, -720.0, 1e9, 65536.0, 46341.0,
};
// clang-format on
// clang-format off
const char* const kStrings[] = {
    "12", " 7 ", "0x10", "1e1", "-0", "3.7", "nan", "inf", "-inf", "1e400", "abc", "", "  ",
    "5x", "0x7fffffff", "2147483648", "-2.5e-3", "\t9\n", "45", "100", "-0x1p4", "1e-320",
};
// clang-format on

enum Kind {
  kNil,
  kBool,
  kSmallInt,
  kRawDouble,
  kSpecial,
  kString,
  kLight,
  kFull,
  kTable,
  kFraction,
  kFunction,
  kKindCount
};

struct Arg {
  Kind kind = kNil;
  uint8_t a = 0, b = 0;
  uint64_t bits = 0;
  // Pixel memory handed over at this position, and its words before the call.
  uint32_t* pixels = nullptr;
  size_t bytes = 0;
  bool light = false;
  int block = -1;
  std::vector<unsigned char> before;
};

void Fill(uint32_t* p, size_t count, uint8_t seed, int pos) {
  uint32_t s = (seed + 1u) * 2654435761u + static_cast<uint32_t>(pos) * 40503u;
  for (size_t i = 0; i < count; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    uint32_t v = s;
    if (seed % 4 == 0) v |= 0xFF000000u;  // opaque
    if (seed % 4 == 1) v &= 0x00FFFFFFu;  // fully transparent
    p[i] = v;
  }
}

int NoOp(lua_State*) { return 0; }

void PushValue(lua_State* L, const Arg& a) {
  switch (a.kind) {
    case kBool:
      lua_pushboolean(L, a.a & 1);
      break;
    case kSmallInt:
      lua_pushnumber(L, static_cast<int8_t>(a.a));
      break;
    case kRawDouble: {
      double d;
      std::memcpy(&d, &a.bits, sizeof d);
      lua_pushnumber(L, d);
      break;
    }
    case kSpecial:
      lua_pushnumber(L, kSpecials[a.a % (sizeof kSpecials / sizeof kSpecials[0])]);
      break;
    case kString:
      if (a.b & 1) {
        lua_pushstring(L, kStrings[a.a % (sizeof kStrings / sizeof kStrings[0])]);
      } else {
        // A number written out: whole, or with a fraction in eighths.
        char text[32];
        const int v = static_cast<int8_t>(a.a);
        if (a.b & 2) {
          std::snprintf(text, sizeof text, "%d", v);
        } else {
          std::snprintf(text, sizeof text, "%.4f", v / 8.0);
        }
        lua_pushstring(L, text);
      }
      break;
    case kTable:
      lua_newtable(L);
      break;
    case kFraction:
      lua_pushnumber(L, static_cast<int16_t>(a.bits & 0xFFFF) / 16.0);
      break;
    case kFunction:
      lua_pushcfunction(L, NoOp);
      break;
    default:
      lua_pushnil(L);
      break;  // nil, and the place of a buffer until sizes are known
  }
}

double NumberAt(lua_State* L, int first, int nargs, int pos) {
  return pos <= nargs ? lua_tonumber(L, first + pos - 1) : 0.0;
}

[[noreturn]] void Fail(const char* function, const char* what, int pos) {
  std::fprintf(stderr, "FAULT in %s: %s (argument %d)\n", function, what, pos);
  std::abort();
}

int pinnedFunction = -1;
lua_State* hostState = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* name = std::getenv("KESSROND_FUZZ_FUNCTION")) {
    for (int i = 0; i < kFunctionCount; ++i)
      if (std::strcmp(kSignatures[i].name, name) == 0) pinnedFunction = i;
    if (pinnedFunction < 0) {
      std::fprintf(stderr, "unknown KESSROND_FUZZ_FUNCTION %s\n", name);
      std::exit(2);
    }
  }
  hostState = kessrond_test::OpenHostState();
  if (!hostState) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = hostState;
  Reader in(data, size);
  const uint8_t pick = in.Byte();
  const Signature& f = kSignatures[pinnedFunction >= 0 ? pinnedFunction : pick % kFunctionCount];
  const char* const name = f.name;
  // Every build of the kernels must be as safe as the reference one.
  static const kessrond::KernelLevel kLevels[] = {
      kessrond::BestKernelLevel(), kessrond::KernelLevel::kSse2, kessrond::KernelLevel::kPortable,
      kessrond::KernelLevel::kReference};
  constexpr int kLevelCount = sizeof kLevels / sizeof kLevels[0];
  kessrond::SetKernelLevel(kLevels[(pick / kFunctionCount) % kLevelCount]);
  kessrond::SetMaxThreads(1 + (pick / (kFunctionCount * kLevelCount)) % 4);
  const uint8_t countByte = in.Byte();
  const int nargs = countByte < 0xC0 ? f.arity : countByte % (kMaxArgs + 1);

  std::vector<Arg> args(nargs);
  for (Arg& a : args) {
    a.kind = static_cast<Kind>(in.Byte() % kKindCount);
    a.a = in.Byte();
    a.b = in.Byte();
    if (a.kind == kRawDouble) a.bits = in.U64();
    if (a.kind == kFraction) a.bits = in.U16();
  }

  const int base = lua_gettop(L);
  kessrond_test::PushFilter(L, name);
  const int first = base + 2;  // stack index of argument 1
  for (const Arg& a : args) PushValue(L, a);

  // The image size as the module reads it; light userdata then get blocks
  // of at least W x H pixels (the caller's obligation), full userdata any size.
  const std::int32_t w = kessrond::TruncToInt(NumberAt(L, first, nargs, f.width));
  const std::int32_t h = kessrond::TruncToInt(NumberAt(L, first, nargs, f.height));
  const std::int32_t n = kessrond::CheckedPixelCount(w, h);
  int blocks = 0;
  for (int i = 0; i < nargs; ++i) {
    Arg& a = args[i];
    const int pos = i + 1;
    if (a.kind == kLight && n <= kMaxPixels) {
      const size_t pixels = static_cast<size_t>(n > 0 ? n : 0) + a.a % 4;
      a.block = blocks++;
      a.pixels = Block(a.block)->Place(pixels, (a.a >> 2) & 1);
      a.bytes = pixels * 4;
      a.light = true;
      Fill(a.pixels, pixels, a.b, pos);
      lua_pushlightuserdata(L, a.pixels);
    } else if (a.kind == kLight || a.kind == kFull) {
      const bool holding = a.kind == kFull && (a.a % 4) != 0 && n > 0 && n <= kMaxPixels;
      size_t bytes = holding ? (static_cast<size_t>(n) + (a.a / 4) % 3) * 4 : ((a.a / 4) % 64) * 4;
      if (!holding && (a.b & 0x80)) bytes -= bytes < (a.b & 3u) ? bytes : (a.b & 3u);
      a.pixels = static_cast<uint32_t*>(lua_newuserdata(L, bytes));
      a.bytes = bytes;
      Fill(a.pixels, bytes / 4, a.b, pos);
      if (bytes % 4)
        std::memset(reinterpret_cast<unsigned char*>(a.pixels) + bytes / 4 * 4, 0x5A, bytes % 4);
    } else {
      continue;
    }
    lua_replace(L, first + i);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a.pixels);
    a.before.assign(p, p + a.bytes);
  }

  // What the conventions say the call may do.
  auto address = [&](int pos) -> const void* {
    return pos <= nargs ? args[pos - 1].pixels : nullptr;
  };
  auto holds = [&](int pos) {
    return n <= 0 || args[pos - 1].light || args[pos - 1].bytes / 4 >= static_cast<size_t>(n);
  };
  int writable = 0;  // the position that may change, 0 for none
  const void* expected = nullptr;
  const double amount = NumberAt(L, first, nargs, f.amount);
  if (f.InPlace()) {
    if (address(1) && n > 0 && holds(1) && amount != 0) writable = 1;
  } else {
    const void* src = address(1);
    const void* dst = address(2);
    expected = src;
    if (amount != 0 && n >= 0 && src && dst && holds(1) && holds(2)) {
      expected = dst;
      if (n > 0) writable = 2;
    }
  }

  // A copy of the last argument goes below the function, to compare with
  // what an in-place filter hands back.
  if (nargs > 0) {
    lua_pushvalue(L, -1);
  } else {
    lua_pushnil(L);
  }
  lua_insert(L, base + 1);
  // A two-buffer filter that writes is called twice, the second time on a
  // destination whose every pixel differs from the first answer: each
  // pixel must be written, and from the source alone. The first call gets
  // copies of the function and its arguments.
  const bool twice = writable == 2;
  if (twice)
    for (int k = 0; k <= nargs; ++k) lua_pushvalue(L, base + 2 + k);
  const int resultBase = twice ? base + 2 + nargs : base + 1;
  if (lua_pcall(L, nargs, LUA_MULTRET, 0) != 0) Fail(name, "raised a Lua error", 0);
  const int results = lua_gettop(L) - resultBase;

  if (f.InPlace()) {
    if (results != 1) Fail(name, "in-place result count is not 1", 0);
    const int r = resultBase + 1, last = base + 1;
    bool same = lua_type(L, r) == lua_type(L, last);
    if (same && lua_type(L, r) == LUA_TNUMBER) {
      const double x = lua_tonumber(L, r), y = lua_tonumber(L, last);
      same = std::memcmp(&x, &y, sizeof x) == 0;
    } else if (same) {
      same = lua_rawequal(L, r, last) != 0;
    }
    if (!same) Fail(name, "in-place result is not the last argument", nargs);
  } else {
    if (results != 1) Fail(name, "pointer result count is not 1", 0);
    if (lua_type(L, resultBase + 1) != LUA_TLIGHTUSERDATA)
      Fail(name, "result is not a light userdata", 0);
    if (lua_touserdata(L, resultBase + 1) != expected)
      Fail(name,
           expected == address(1) ? "result is not the source" : "result is not the destination",
           0);
  }

  auto checkBuffers = [&] {
    for (int i = 0; i < nargs; ++i) {
      const Arg& a = args[i];
      const int pos = i + 1;
      if (!a.pixels) continue;
      if (a.block >= 0 && !Block(a.block)->CanaryIntact())
        Fail(name, "wrote next to a buffer", pos);
      const unsigned char* now = reinterpret_cast<const unsigned char*>(a.pixels);
      // Past the W x H image nothing may change even in the written buffer.
      const size_t image = pos == writable ? static_cast<size_t>(n) * 4 : 0;
      if (a.bytes > image &&
          std::memcmp(now + image, a.before.data() + image, a.bytes - image) != 0)
        Fail(name, pos == writable ? "wrote past the image" : "changed a buffer it may not write",
             pos);
    }
  };
  checkBuffers();

  if (twice) {
    lua_settop(L, base + 2 + nargs);
    uint32_t* dst = args[1].pixels;
    const std::vector<uint32_t> first(dst, dst + n);
    for (std::int32_t i = 0; i < n; ++i) dst[i] = ~first[i];
    if (lua_pcall(L, nargs, LUA_MULTRET, 0) != 0) Fail(name, "raised a Lua error", 0);
    if (lua_gettop(L) != base + 2 || lua_touserdata(L, base + 2) != expected)
      Fail(name, "a second call answered differently", 0);
    checkBuffers();
    for (std::int32_t i = 0; i < n; ++i)
      if (dst[i] != first[i])
        Fail(name, "a destination pixel was not written, or depends on what was there", 2);
  }

  lua_settop(L, base);
  return 0;
}
