#!/usr/bin/env bash
# The whole test suite, set-up included: ./test.sh
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

step() { printf '\n=== %s ===\n' "$*" >&2; }

linux_release() {
  step "Linux release build and tests (lua5.1, luajit, lua5.2 to 5.4, unit tests, Python)"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
  ctest --preset release -j "$jobs"
}

linux_sanitize() {
  step "The same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize -j "$jobs"
  ctest --preset sanitize -j "$jobs"
}

linux_fuzz() {
  step "Fuzzing every library function at the Lua boundary and the tool's image loading (libFuzzer, ASan, UBSan)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  ctest --preset fuzz
  tests/fuzz/run.sh build/fuzz/tests/fuzz/kessrond_fuzz build/fuzz/fuzz-run "${KESSROND_FUZZ_SECONDS:-12}"
  tests/fuzz/run_image.sh build/fuzz/tests/fuzz/kessrond_image_fuzz build/fuzz/fuzz-run \
    "${KESSROND_IMAGE_FUZZ_SECONDS:-15}"
}

linux_tsan() {
  step "Lua states on several host threads under ThreadSanitizer"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs"
  ctest --preset tsan
}

linux_portable_wait() {
  step "The workers' portable wait (mutex and condition variable) on Linux: the thread and host tests"
  cmake -S . -B build/portable-wait -DCMAKE_BUILD_TYPE=Release -DKESSROND_PORTABLE_WAIT=ON \
    -DKESSROND_BUILD_TOOL=OFF -DKESSROND_BUILD_BENCH=OFF -DKESSROND_BUILD_GEGL=OFF >/dev/null
  cmake --build build/portable-wait -j "$jobs" --target unit_tests robust_determinism robust_host_threads \
    robust_runtime_host
  ctest --test-dir build/portable-wait -j "$jobs" --output-on-failure \
    -R '^(Parallel\.|robust/(determinism|host-threads|runtime-host)$)'
}

windows_cross() {
  step "Windows DLLs (32- and 64-bit, MinGW-w64), the same Lua tests under wine, the release zips"
  ./deps.sh windows
  local prefixes preset
  prefixes=$(mktemp -d)
  for preset in windows-x86 windows-x64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    # A fresh wine prefix for each build, shut down and removed afterwards.
    # The release zip's own test runs the suites from the unpacked zip.
    { WINEDEBUG=-all WINEPREFIX="$prefixes/$preset" ctest --preset "$preset" -j "$jobs" &&
      cmake --build --preset "$preset" --target package > /dev/null &&
      WINEPREFIX="$prefixes/$preset" tests/release/wine_zip_test.sh "build/$preset"; } ||
      { WINEPREFIX="$prefixes/$preset" wineserver -k || true; rm -rf "$prefixes"; return 1; }
    WINEPREFIX="$prefixes/$preset" wineserver -k || true
  done
  rm -rf "$prefixes"
}

./deps.sh base install robust python gegl frei0r
linux_release
linux_portable_wait
linux_sanitize
linux_fuzz
linux_tsan
windows_cross
step "all tests passed"
