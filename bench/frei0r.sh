#!/usr/bin/env bash
# The frei0r plug-ins inside ffmpeg on a 10-second 1920 x 1080, 30 frames/s
# H.264 clip (ffmpeg's testsrc2 and a sine), for RotBlur_S and RadBlur, beside
# the same ffmpeg pipeline without the filter and beside `kessrond video`
# with the same filter and values, all encoding as the tool's .mp4 default
# does (libx264, preset medium, CRF 20, yuv420p, audio copied). Idle, then
# with BUSY busy processes beside them (BUSY 0: idle only).
#
#   bench/frei0r.sh [RUNS] [BUSY]        (defaults 3 and 4)
#
# The commands run in turn, RUNS rounds; a ratio is taken round by round and
# its median printed, with the median wall times.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
busy_count=${2:-4}
./deps.sh base frei0r
build=build/bench-frei0r
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESSROND_BUILD_TESTS=OFF -DKESSROND_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 8 --target kessrond_tool Kessrond kessrond_frei0r_rot_blur_s kessrond_frei0r_rad_blur >/dev/null
tool=$PWD/$build/tools/kessrond
export FREI0R_PATH=$PWD/$build/frei0r-1
work=$(mktemp -d)
# shellcheck source=busy.sh
source bench/busy.sh
trap 'stop_busy; rm -rf "$work"' EXIT
cd "$work"
encode=(-c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p -c:a copy)
ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=1920x1080:r=30 -f lavfi -i sine=f=440:r=48000 -t 10 \
  -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p -c:a aac -shortest in.mp4

seconds() {  # COMMAND...: its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# FILTER ID FREI0R_PARAMS TOOL_PARAMS...: one table row.
measure() {
  local label=$1 filter=$2 id=$3 params=$4
  shift 4
  local i a b c f0r=() plain=() tool_times=() r_tool=() r_plain=()
  local vf="format=rgba,frei0r=filter_name=kessrond_$id:filter_params=$params"
  for ((i = 0; i < runs; ++i)); do
    a=$(seconds ffmpeg -nostdin -y -i in.mp4 -vf "$vf" "${encode[@]}" frei0r.mp4)
    b=$(seconds ffmpeg -nostdin -y -i in.mp4 -vf format=rgba "${encode[@]}" plain.mp4)
    c=$(seconds "$tool" video in.mp4 tool.mp4 "$filter" "$@")
    f0r+=("$a") plain+=("$b") tool_times+=("$c")
    r_tool+=("$(awk -v a="$a" -v c="$c" 'BEGIN { print a / c }')")
    r_plain+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')")
  done
  printf '| %s | %s | %s | %s | %s | %.2f | %.2f |\n' "$label" "$filter" \
    "$(printf '%s\n' "${f0r[@]}" | median)" "$(printf '%s\n' "${tool_times[@]}" | median)" \
    "$(printf '%s\n' "${plain[@]}" | median)" \
    "$(printf '%s\n' "${r_tool[@]}" | median)" "$(printf '%s\n' "${r_plain[@]}" | median)"
}

both() {  # LABEL
  # RotBlur_S: angle 0.1 of 0..360 (36 degrees), the centre in the middle.
  measure "$1" RotBlur_S rot_blur_s "0.1|0.5|0.5|0.5|0" angle=36
  # RadBlur: amount 0.18 of 0..100 (18), the centre in the middle.
  measure "$1" RadBlur rad_blur "0.18|0.5|0.5|0.5" amount=18
}

echo "300 frames, 1920 x 1080, median of $runs rounds, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| machine | filter | frei0r s | kessrond video s | no filter s | frei0r / kessrond video | frei0r / no filter |"
echo "|---|---|---|---|---|---|---|"
both idle
if ((busy_count > 0)); then
  start_busy "$busy_count" 3600
  both "$busy_count busy"
  stop_busy
fi
