#!/usr/bin/env bash
# The main job, set-up included: every filter on the bundled sample image (or
# IMAGE, a path from where you stand), the pictures written to out/ beside
# this script unless --out names another directory.
#   ./demo.sh [IMAGE] [--out DIR] [--thumb N]
# KESSROND_TOOL=path/to/kessrond skips the set-up and runs that tool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=${KESSROND_TOOL:-}
if [[ -z $tool ]]; then
  (
    cd "$here"
    ./deps.sh base
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$(nproc)" --target kessrond_tool Kessrond
  )
  tool=$here/build/release/tools/kessrond
fi
args=("$@")
[[ " $* " == *" --out "* ]] || args+=(--out "$here/out")
exec "$tool" demo "${args[@]}"
