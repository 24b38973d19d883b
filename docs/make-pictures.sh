#!/usr/bin/env bash
# Rebuilds the sweep pictures of docs/filters.md: docs/make-pictures.sh
# Builds the tool, runs `kessrond sweep` on the bundled sample for each
# filter and stores the sheets as palette PNGs in docs/ (vips from
# libvips-tools, ./deps.sh docs, makes them about a quarter of the size).
set -euo pipefail
cd "$(dirname "$0")/.."
./deps.sh base docs
cmake --preset release > /dev/null
cmake --build --preset release -j "$(nproc)" --target kessrond_tool Kessrond > /dev/null
K=build/release/tools/kessrond
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# sweep NAME FILTER SETTINGS...: docs/sweep-NAME.png
sweep() {
  local name=$1
  shift
  "$K" sweep "$@" --out "$work/$name.png" > /dev/null
  vips copy "$work/$name.png" "docs/sweep-$name.png[palette,compression=9,strip]"
  echo "docs/sweep-$name.png"
}

# The values of each row include the tool's default (drawn in yellow).
sweep RotBlur_L RotBlur_L angle=5,14,30,60,120 offsetX=-240,-120,0,120,240 bias=-100,-50,0,50,100 \
  stepExponent=0,1,2,3,4
sweep RotBlur_S RotBlur_S angle=5,14,30,60,120 offsetX=-240,-120,0,120,240 bias=-100,-50,0,50,100 \
  stepExponent=0,1,2,3,4
sweep RadBlur RadBlur amount=5,18,40,80,150 zoomBias=-1,-0.5,0,0.5,1 offsetX=-240,-120,0,120,240
sweep RotHardBlur RotHardBlur angle=4,16,32,64,128 count=2,4,6,12,24 offsetX=-240,-120,0,120,240
sweep Whirlpool Whirlpool angle=-140,-60,60,140,300 radius=60,120,240,480 mode=0,1 \
  offsetX=-160,-80,0,80,160
sweep RadHardBlur RadHardBlur strength=0.04,0.08,0.16,0.32,0.64 count=1,3,9,20,40 offsetX=-240,-120,0,120,240
sweep DirHardBlur DirHardBlur strength=6,12,24,48,96 segmentWidth=4,8,14,28,56 \
  direction=0,0.35,0.785,1.5708,3.1416
# The profile the three hard blurs share, in wide horizontal bands.
sweep profile DirHardBlur strength=48 segmentWidth=40 direction=0 uniformity=0,0.35,0.7,1 \
  curve=-1,-0.5,0,0.6,1 balance=-1,-0.5,0,0.5,1 seed=1,2,3,7
