#!/usr/bin/env bash
# The whole test suite, set-up included: ./test.sh
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

step() { printf '\n=== %s ===\n' "$*" >&2; }

linux_release() {
  step "Linux release build and tests (lua5.1, luajit, unit tests)"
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

./deps.sh base
linux_release
linux_sanitize
step "all tests passed"
