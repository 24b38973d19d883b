#!/usr/bin/env bash
# Rebuilds docs/video-ramp.webp, the example of kessrond video in docs/tool.md: the
# bundled sample as a 30-frame sequence at 240 x 180 (ffmpeg scales it),
# then a RotBlur_S angle ramp from 0 to 60 over it, written by the tool as
# an animated WebP.
set -euo pipefail
cd "$(dirname "$0")/.."
./deps.sh base
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc)" --target kessrond_tool Kessrond > /dev/null
K=$PWD/build/release/tools/kessrond
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$K" sample "$work/sample.png"
mkdir "$work/frames"
ffmpeg -nostdin -v error -loop 1 -i "$work/sample.png" -vf scale=240:180 -frames:v 30 "$work/frames/%02d.png"
"$K" video "$work/frames/%02d.png" docs/video-ramp.webp RotBlur_S angle=0..60
echo "docs/video-ramp.webp"
