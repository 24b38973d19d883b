#!/bin/sh
# Explains a difference that compare.sh found: builds traced copies of the
# module (every sin, cos, exp, log, pow and atan2 call logged by
# libm_trace.c), runs the named calls of call_hashes.lua on Linux and under
# wine, and compares the logs call by call:
#   tests/windows/libm_trace.sh [plain] Filter index [index ...]
# "same input, other result" is the C runtime's last bit; "inputs only on
# one side" means the difference arose before that call.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/windows/wine-arch.sh"
linux=$(cd "${LINUX_BUILD:-$root/build/release}" && pwd)
plain=""
if [ "$1" = plain ]; then plain=plain; shift; fi
filter=$1
shift
out=$(mktemp -d)
wraps="-Wl,--wrap=sin,--wrap=cos,--wrap=sincos,--wrap=exp,--wrap=log,--wrap=pow,--wrap=atan2"

mkdir -p "$out/linux"
g++ -O2 -std=c++20 -fPIC -shared -pthread -I"$root" -I/usr/include/lua5.1 "$root/module/kessrond_module.cpp" \
  "$here/libm_trace.c" "$linux/libkessrond_core.a" $wraps -o "$out/linux/Kessrond.so"
for arch in x86 x64; do
  dir=$root/build/windows-$arch
  [ -f "$dir/lua.exe" ] || continue
  if [ $arch = x86 ]; then triple=i686-w64-mingw32 flags="-msse2 -mfpmath=sse -mstackrealign"; else triple=x86_64-w64-mingw32 flags=""; fi
  mkdir -p "$out/$arch"
  $triple-g++-posix -O2 -std=c++20 $flags -ffp-contract=off -shared -pthread -D__USE_MINGW_ANSI_STDIO=1 \
    -I"$root" -I"$dir/lua51/include" "$root/module/kessrond_module.cpp" "$here/libm_trace.c" \
    "$dir/libkessrond_core.a" "$dir/lua51/lib/liblua51.dll.a" $wraps -static -o "$out/$arch/Kessrond.dll"
done

for index in "$@"; do
  echo "$filter $index: $(cd "$root/tests/lua" && LUA_CPATH="$linux/?.so" lua5.1 "$here/call_hashes.lua" $plain show "$filter" "$index")"
  (cd "$root/tests/lua" && OMP_NUM_THREADS=1 KESSROND_LIBM_TRACE="$out/linux-$index.txt" \
    LUA_CPATH="$out/linux/?.so;$linux/?.so" lua5.1 "$here/call_hashes.lua" $plain one "$filter" "$index") >/dev/null
  for arch in x86 x64; do
    dir=$root/build/windows-$arch
    [ -f "$out/$arch/Kessrond.dll" ] || continue
    wine_for "$arch" "$dir"
    (cd "$root/tests/lua" && OMP_NUM_THREADS=1 KESSROND_LIBM_TRACE="Z:$out/$arch-$index.txt" \
      LUA_CPATH="Z:$out/$arch/?.dll;Z:$dir/?.dll" WINEPREFIX=$prefix \
      "$here/wine-run.sh" "$loader" "$wine_arch" "$prefix" "$dir/lua.exe" \
      "Z:$here/call_hashes.lua" $plain one "$filter" "$index") >/dev/null
    lua5.1 "$here/libm_compare.lua" "$out/linux-$index.txt" "$out/$arch-$index.txt" "$arch"
  done
done
echo "logs: $out"
