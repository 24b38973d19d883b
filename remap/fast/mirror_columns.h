// The mirror-column shortcut of the whirlpool and the rotational hard blur,
// plain C++ for every level: a pixel's turn depends on dx*dx + dy*dy only,
// so with the centre on a whole or half column the columns cx - k and
// cx + k of a row share their turn, which is then formed once for both.
#pragma once

#include <cstdint>

namespace kessrond {

constexpr std::int32_t kNoMirror = -1, kWrittenWithMirror = -2;

// The column of a run [xa, xb) of one row at the same distance from the
// centre as column x (`twice` is 2 cx, a whole number): kNoMirror where
// there is none in the run or it is x itself, kWrittenWithMirror where it
// lies before x (x is then written together with it), else that column.
inline std::int32_t MirrorInRun(std::int64_t twice, std::int32_t x, std::int32_t xa,
                                std::int32_t xb) {
  const std::int64_t mirror = twice - x;
  if (mirror < xa || mirror >= xb || mirror == x) return kNoMirror;
  return mirror < x ? kWrittenWithMirror : static_cast<std::int32_t>(mirror);
}

}  // namespace kessrond
