#!/usr/bin/env bash
# The installed C package as a user gets it: install_test.sh BUILD_DIR SOURCE_DIR TOOL
# installs the build into a temporary prefix, then builds examples/blur.c
# with `pkg-config --cflags --libs kessrond` and with find_package(Kessrond)
# (shared and static), runs each and checks its picture against the tool's
# RadBlur of the same file, word for word.
set -uo pipefail
build=$(realpath "$1") src=$(realpath "$2") tool=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
same() { "$tool" run "$src/tests/tool/check.lua" "$1" "$2" -- same > /dev/null 2>&1; }

cmake --install "$build" --prefix "$work/prefix" > install.log 2>&1 || { cat install.log >&2; exit 1; }
lib=$(dirname "$(find prefix -name 'libkessrond.so.0' | head -1)")
[[ -n $lib ]] || { echo "FAIL: no libkessrond.so.0 installed" >&2; exit 1; }
for f in include/kessrond/kessrond.h "${lib#prefix/}/libkessrond.a" "${lib#prefix/}/pkgconfig/kessrond.pc" \
         "${lib#prefix/}/cmake/Kessrond/KessrondConfig.cmake" "${lib#prefix/}/cmake/Kessrond/KessrondConfigVersion.cmake"; do
  [[ -f prefix/$f ]] || fail "$f is not installed"
done

"$tool" sample in.png || exit 2
"$tool" apply RadBlur in.png want.png amount=18 > /dev/null 2>&1 || exit 2

export PKG_CONFIG_PATH="$work/$lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
[[ $(pkg-config --modversion kessrond) == "$("$tool" --version | sed 's/^kessrond //')" ]] ||
  fail "kessrond.pc says version $(pkg-config --modversion kessrond)"
# shellcheck disable=SC2046
if cc -std=c99 -Wall -Werror "$src/examples/blur.c" $(pkg-config --cflags --libs kessrond vips) -o blur-pc \
     > pc.log 2>&1; then
  LD_LIBRARY_PATH="$work/$lib" ./blur-pc in.png pc.png > pc.out 2>&1 || fail "blur (pkg-config) failed: $(cat pc.out)"
  same pc.png want.png || fail "blur (pkg-config) gives other words than kessrond apply RadBlur"
  grep -q "libkessrond 0\.3\.0" pc.out || fail "blur does not report the library version: $(cat pc.out)"
  # A 4 x 2 float TIFF: 0 to 1 in the picture's encoding, as the tool reads it.
  float=$src/tests/tool/fixtures/float-rgb.tif
  "$tool" apply RadBlur "$float" float-want.png amount=18 > /dev/null 2>&1 &&
    LD_LIBRARY_PATH="$work/$lib" ./blur-pc "$float" float.png > /dev/null 2>&1 && same float.png float-want.png ||
    fail "blur reads a float TIFF otherwise than kessrond apply"
else
  fail "the example does not build with pkg-config: $(cat pc.log)"
fi
# docs/c-api.md's line with the run path: runs with no LD_LIBRARY_PATH.
# shellcheck disable=SC2046
if cc -std=c99 -Wall -Werror "$src/examples/blur.c" $(pkg-config --cflags --libs kessrond vips) \
     -Wl,-rpath,"$(pkg-config --variable=libdir kessrond)" -o blur-rpath > rpath.log 2>&1; then
  env -u LD_LIBRARY_PATH ./blur-rpath in.png rpath.png > rpath.out 2>&1 ||
    fail "blur (pkg-config with the run path) failed: $(cat rpath.out)"
  same rpath.png want.png || fail "blur (pkg-config with the run path) gives other words"
else
  fail "the example does not build with pkg-config and the run path: $(cat rpath.log)"
fi

for kind in shared static; do
  static=OFF
  [[ $kind == static ]] && static=ON
  if cmake -S "$src/examples" -B "ex-$kind" -DCMAKE_PREFIX_PATH="$work/prefix" \
       -DKESSROND_EXAMPLE_STATIC=$static > "ex-$kind.log" 2>&1 &&
     cmake --build "ex-$kind" >> "ex-$kind.log" 2>&1; then
    "ex-$kind/blur" in.png "$kind.png" > "$kind.out" 2>&1 || fail "blur (find_package, $kind) failed: $(cat "$kind.out")"
    same "$kind.png" want.png || fail "blur (find_package, $kind) gives other words than kessrond apply RadBlur"
  else
    fail "the example does not build with find_package(Kessrond), $kind: $(tail -20 "ex-$kind.log")"
  fi
done
# The static build carries no dependency on the shared library.
if [[ -x ex-static/blur ]] && ldd ex-static/blur | grep -q libkessrond; then
  fail "the static example links libkessrond.so"
fi
[[ $failed == 0 ]] && echo "installed: the example builds with pkg-config and find_package and gives the tool's words"
exit $failed
