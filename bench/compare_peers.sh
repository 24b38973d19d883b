#!/usr/bin/env bash
# Times this module's filters next to the closest operations of other image
# tools, in one go and on the same picture, and prints a table of the ratios.
#
#   bench/compare_peers.sh [ROUNDS]     (default 3 rounds; the best of each is kept)
#
# Installs what it needs from Debian (deps.sh base peers), builds the bench
# driver in build/bench-peers, writes a 1920 x 1080 test picture (gradients,
# shapes, a transparent hole, grain) and then, round after round, runs every
# case of ours and of the peers back to back, so that a busy machine slows
# both alike. Our figures are the filter call alone, timed inside the
# driver. A peer's figure is the wall time of its command minus that of a
# pass-through of the same tool on the same file (decode, encode, start-up),
# so it too is the operation alone. Slow and noisy by nature: not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
width=1920
height=1080

./deps.sh base peers
build=build/bench-peers
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESSROND_BUILD_TESTS=OFF \
  -DKESSROND_BUILD_TOOL=OFF -DKESSROND_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 6 --target kessrond_bench_driver >/dev/null
driver=$build/bench/kessrond_bench_driver

# ImageMagick 6 or 7, never a stand-in earlier on the PATH.
if command -v convert-im6.q16 >/dev/null; then im=convert-im6.q16
elif command -v magick >/dev/null; then im=magick
else im=/usr/bin/convert; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/in.png
"$driver" picture "$in" "$width" "$height"
ln -s /dev/null "$work/out.npy"  # GEGL picks its writer by the extension
crop="gegl:crop x=0 y=0 width=$width height=$height"  # without it GEGL grows the canvas

# Wall milliseconds of one run of a command.
wall_ms() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local stop=$EPOCHREALTIME
  echo "$(( (${stop/./} - ${start/./}) / 1000 ))"
}
min() { local m=$1; shift; for v in "$@"; do (( v < m )) && m=$v; done; echo "$m"; }

declare -A best  # case -> best figure in ms (ours: fractional, as printed by the driver)
keep() {  # keep NAME VALUE: the smaller of the two
  local old=${best[$1]:-}
  if [[ -z $old ]] || awk -v a="$2" -v b="$old" 'BEGIN { exit !(a < b) }'; then best[$1]=$2; fi
}
ours() {  # ours NAME THREADS FILTER PARAMS...: the filter call alone, best of 3 in the driver
  local name=$1 threads=$2; shift 2
  local line
  if [[ $threads == all ]]; then line=$("$driver" run "$in" 3 "$@")
  else line=$(OMP_NUM_THREADS=$threads "$driver" run "$in" 3 "$@"); fi
  keep "$name" "$(awk '{ print $2 }' <<<"$line")"
}
peer() {  # peer NAME COMMAND...: wall time of the whole command
  keep "$1" "$(wall_ms "${@:2}")"
}

swirls=()
for _ in 1 2 3 4 5 6 7 8 9 10; do swirls+=(-swirl 90); done
for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  for t in all 1; do
    ours "RotBlur_S 30/$t" "$t" RotBlur_S 30
    ours "RotBlur_L 30/$t" "$t" RotBlur_L 30
    ours "RadBlur 30/$t" "$t" RadBlur 30
    ours "Whirlpool 90/$t" "$t" Whirlpool 90 radius=$((height / 2)) mode=1
  done
  peer im-pass "$im" "$in" null:
  peer im-rot "$im" "$in" -rotational-blur 30 null:
  peer im1-pass "$im" -limit thread 1 "$in" null:
  peer im1-rot "$im" -limit thread 1 "$in" -rotational-blur 30 null:
  peer im-swirl "$im" "$in" "${swirls[@]}" null:
  peer gm-pass gm convert "$in" null:
  peer gm-swirl gm convert "$in" "${swirls[@]}" null:
  peer gegl-pass gegl "$in" -o "$work/out.npy" -- $crop
  peer gegl-circ gegl "$in" -o "$work/out.npy" -- gegl:motion-blur-circular angle=30 center-x=0.5 center-y=0.5 $crop
  peer gegl-zoom gegl "$in" -o "$work/out.npy" -- gegl:motion-blur-zoom factor=0.3 center-x=0.5 center-y=0.5 $crop
  peer gegl-whirl gegl "$in" -o "$work/out.npy" -- gegl:whirl-pinch whirl=90 pinch=0 radius=1 $crop
done

# Operation alone: the command less the tool's pass-through (per operation
# for the chains of ten swirls); never below 1 ms.
op() { awk -v a="$1" -v b="$2" -v n="${3:-1}" 'BEGIN { v = (a - b) / n; if (v < 1) v = 1; printf "%.0f", v }'; }
declare -A peer_ms=(
  [im-rot]=$(op "${best[im-rot]}" "${best[im-pass]}")
  [im1-rot]=$(op "${best[im1-rot]}" "${best[im1-pass]}")
  [im-swirl]=$(op "${best[im-swirl]}" "${best[im-pass]}" 10)
  [gm-swirl]=$(op "${best[gm-swirl]}" "${best[gm-pass]}" 10)
  [gegl-circ]=$(op "${best[gegl-circ]}" "${best[gegl-pass]}")
  [gegl-zoom]=$(op "${best[gegl-zoom]}" "${best[gegl-pass]}")
  [gegl-whirl]=$(op "${best[gegl-whirl]}" "${best[gegl-pass]}")
)

row() {  # row OURS PEER_KEY PEER_LABEL
  local all=${best["$1/all"]} one=${best["$1/1"]} theirs=${peer_ms[$2]}
  awk -v o="$1" -v a="$all" -v s="$one" -v l="$3" -v p="$theirs" 'BEGIN {
    ra = p / a; rs = p / s
    printf "| %s | %.1f | %.1f | %s | %d | %." (ra < 10 ? 1 : 0) "fx | %." (rs < 10 ? 1 : 0) "fx |\n", o, a, s, l, p, ra, rs }'
}
echo
echo "$width x $height PNG, best of $rounds rounds, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Ours: the filter call alone, all cores and one thread. Peers: the command's wall time less a"
echo "pass-through of the same tool on the same file (decode, encode and start-up subtracted); the"
echo "swirls are a chain of ten in one call, divided by ten. Ratio: peer time / our time."
echo
echo "| ours | ms, all cores | ms, 1 thread | peer operation | peer ms | ratio (all cores) | ratio (1 thread) |"
echo "|---|---|---|---|---|---|---|"
row "RotBlur_S 30" gegl-circ "GEGL motion-blur-circular angle=30"
row "RotBlur_S 30" im-rot "ImageMagick -rotational-blur 30"
row "RotBlur_S 30" im1-rot "ImageMagick -rotational-blur 30, -limit thread 1"
row "RotBlur_L 30" gegl-circ "GEGL motion-blur-circular angle=30"
row "RotBlur_L 30" im-rot "ImageMagick -rotational-blur 30"
row "RotBlur_L 30" im1-rot "ImageMagick -rotational-blur 30, -limit thread 1"
row "RadBlur 30" gegl-zoom "GEGL motion-blur-zoom factor=0.3"
row "Whirlpool 90" gm-swirl "GraphicsMagick -swirl 90"
row "Whirlpool 90" im-swirl "ImageMagick -swirl 90"
row "Whirlpool 90" gegl-whirl "GEGL whirl-pinch whirl=90"
echo
echo "pass-throughs (ms): ImageMagick ${best[im-pass]} (one thread ${best[im1-pass]}), GraphicsMagick ${best[gm-pass]}, GEGL ${best[gegl-pass]}"
