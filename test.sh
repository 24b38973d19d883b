#!/usr/bin/env bash
# The whole test suite, set-up included: ./test.sh
#   ./test.sh --quick     the Linux release build and its tests only (a few minutes)
#   ./test.sh --jobs N    at most N build and test jobs at once (also KESSROND_JOBS=N);
#                         the default is one per CPU
set -euo pipefail
cd "$(dirname "$0")"
jobs=${KESSROND_JOBS:-$(nproc)}
quick=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) quick=1 ;;
    --jobs) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: --jobs wants a number" >&2; exit 2; }
            jobs=$2; shift ;;
    --jobs=*) jobs=${1#--jobs=}; [[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: --jobs wants a number" >&2; exit 2; } ;;
    -h|--help) sed -n '2,5s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "test.sh: unknown option '$1' (see ./test.sh --help)" >&2; exit 2 ;;
  esac
  shift
done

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

linux_arm64() {
  step "64-bit ARM cross build: unit, level and Lua 5.1 tests under qemu-aarch64, the same words as this machine's build"
  ./deps.sh arm64
  # The build machine's determinism test gives the digest the ARM build must match.
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target robust_determinism
  cmake --preset linux-arm64 -DKESSROND_HOST_DETERMINISM="$PWD/build/release/tests/robust/robust_determinism" >/dev/null
  cmake --build --preset linux-arm64 -j "$jobs" --target unit_tests api_tests Kessrond pixbuf Kessrond_level_reference \
    robust_determinism
  # The C++ unit tests, the C face's tests, the Lua 5.1 suites at every thread count and with the
  # reference kernels, and the determinism cases (the Python, GEGL and frei0r faces stay x86-only).
  ctest --preset linux-arm64 -j "$jobs" \
    -R '^([A-Za-z]+\.|api/[A-Za-z]+\.|lua5\.1/|level-|levels/|words/lua5\.1|robust/(determinism|same-words-as-host))'
}

web_workbench() {
  step "The workbench page: its WebAssembly core against the native library under Node, the page in headless chromium"
  ./deps.sh web
  # Debian's nodejs comes without npm; another node (NodeSource's) brings its own.
  command -v npm >/dev/null || ./deps.sh web-npm
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
  build/release/tools/kessrond sample build/release/kessrond-sample.png
  # emcc builds its system libraries on first use into its cache, which is
  # root's in Debian's package: another user keeps one in the build tree.
  [[ -w /usr/share/emscripten/cache ]] || export EM_CACHE=$PWD/build/emscripten-cache
  cmake --preset web >/dev/null
  cmake --build --preset web -j "$jobs"
  tests/web/run.sh build/release build/web
}

if [[ -n $quick ]]; then
  ./deps.sh base install python gegl frei0r
  linux_release
  step "the release build's tests passed (the quick path; ./test.sh runs them all)"
  exit 0
fi

./deps.sh base install robust python gegl frei0r
linux_release
linux_portable_wait
linux_sanitize
linux_fuzz
linux_tsan
linux_arm64
web_workbench
windows_cross
step "all tests passed"
