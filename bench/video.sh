#!/usr/bin/env bash
# kessrond video on a 10-second 1920 x 1080, 30 frames/s H.264 clip with
# audio (ffmpeg's testsrc2 and a sine), beside a plain ffmpeg re-encode of
# the same clip with the same encoder settings as the tool's .mp4 default
# (libx264, preset medium, CRF 20, yuv420p, audio copied): the difference is
# what the filter and the pipeline cost. Idle, then with BUSY busy processes
# beside both.
#
#   bench/video.sh [RUNS] [BUSY]        (defaults 3 and 4)
#
# Frames per second are 300 over the median wall time; the ratio is taken
# run by run (farm-bench --vs). The busy processes are shell loops bounded
# by `timeout` whatever happens to the script.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
busy_count=${2:-4}
./deps.sh base
build=build/bench-video
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESSROND_BUILD_TESTS=OFF -DKESSROND_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kessrond_tool Kessrond >/dev/null
tool=$PWD/$build/tools/kessrond
work=$(mktemp -d)
# shellcheck source=busy.sh
source bench/busy.sh
trap 'stop_busy; rm -rf "$work"' EXIT
cd "$work"
encode=(-c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p)
ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=1920x1080:r=30 -f lavfi -i sine=f=440:r=48000 -t 10 \
  "${encode[@]}" -c:a aac -shortest in.mp4
frames=$(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 in.mp4)

measure() {  # LABEL
  local report
  report=$(farm-bench -n "$runs" --timeout 1800 \
    --vs "ffmpeg -nostdin -v error -y -i in.mp4 ${encode[*]} -c:a copy plain.mp4" -- \
    "$tool" video in.mp4 out.mp4 RotBlur_S angle=0..30)
  local ours theirs ratio
  ours=$(awk '$1 == "A" && $2 == "wall" { print $4 }' <<< "$report")
  theirs=$(awk '$1 == "B" && $2 == "wall" { print $4 }' <<< "$report")
  ratio=$(awk '$1 == "A/B" && $2 == "wall" { print $4 }' <<< "$report")
  awk -v l="$1" -v a="$ours" -v b="$theirs" -v r="$ratio" -v n="$frames" \
    'BEGIN { printf "| %s | %.2f | %.1f | %.2f | %.1f | %.2f |\n", l, a, n / a, b, n / b, r }'
}

echo "$frames frames, 1920 x 1080, median of $runs runs, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| machine | kessrond video s | fps | ffmpeg re-encode s | fps | time ratio (median of pairs) |"
echo "|---|---|---|---|---|---|"
measure idle
start_busy "$busy_count" 3600
measure "$busy_count busy"
stop_busy
