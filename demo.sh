#!/usr/bin/env bash
# The main job, set-up included: every filter on the bundled sample image,
# pictures written to out/.  ./demo.sh [IMAGE]
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh base
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kessrond Kessrond
build/release/tools/kessrond demo "$@"
