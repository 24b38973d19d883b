#!/usr/bin/env bash
# The workbench page's tests, after the release and the web builds:
#   tests/web/run.sh BUILD_RELEASE BUILD_WEB [--screenshot FILE.png]
# 0. cmake --install of the web build installs the page;
# 1. the WebAssembly core (BUILD_WEB/web/kessrond-core.js) against the native
#    library over the table of calls in calls.txt, under Node;
# 2. the page (BUILD_WEB/web/kessrond-workbench.html) in Debian's headless
#    chromium through its controls, against the native library and the
#    faces of BUILD_RELEASE (page_test.mjs); --screenshot saves the page at
#    1280 x 720 as docs/workbench.png shows it.
# The test driver (puppeteer-core, package-lock.json) is installed by npm
# into tests/web/node_modules when missing or older than the lock file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -ge 2 ]] || { echo "usage: $0 BUILD_RELEASE BUILD_WEB [--screenshot FILE.png]" >&2; exit 2; }
release=$(realpath "$1")
web=$(realpath "$2")
shift 2
extra=()
[[ $# -ge 2 && $1 == --screenshot ]] && extra=(--screenshot "$(realpath -m "$2")")

if [[ ! -f $here/node_modules/.package-lock.json || $here/package-lock.json -nt $here/node_modules/.package-lock.json ]]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
# Installed, the page is the one file in share/kessrond.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$web" --prefix "$prefix" >/dev/null
[[ $(cd "$prefix" && find . -type f) == ./share/kessrond/kessrond-workbench.html ]] &&
  cmp -s "$prefix/share/kessrond/kessrond-workbench.html" "$web/web/kessrond-workbench.html" ||
  { echo "FAIL: cmake --install $web does not install the page alone into share/kessrond" >&2; exit 1; }
node "$here/wasm_calls.mjs" "$web/web/kessrond-core.js" "$release/tests/web/web_native_calls" "$here/calls.txt"
node "$here/page_test.mjs" --page "$web/web/kessrond-workbench.html" --native "$release/tests/web/web_native_calls" \
  --release "$release" "${extra[@]}"
