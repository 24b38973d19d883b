#!/usr/bin/env bash
# The kessrond tool's image files beside the image library's own tool, in one
# go and on the same pictures, and a table of the ratios.
#
#   bench/tool_io.sh [ROUNDS]     (default 5 rounds; the median of each is kept)
#
# Installs what it needs from Debian (deps.sh base peers), builds the tool
# (build/release), and makes an 8000 x 6000 picture (the bundled sample
# scaled up, with grain so that it compresses like a photograph) as PNG and
# as JPEG (quality 90). Then, round after round and in turn:
#   apply      kessrond apply RotBlur_S IN OUT angle=0: an early out, so
#              decoding and encoding only
#   via memory kessrond run of a script that loads IN and saves OUT: the
#              path of a call that changes the picture (all of it decoded
#              into memory, then encoded from there), without the filter
#   vips copy  vips copy IN OUT, OUT of the same format and settings
# The ratio to vips copy is taken round by round (so a machine whose speed
# drifts slows both alike) and its median printed; a second table repeats
# it with every core kept busy by other processes. Wall times of whole
# processes, start-up included. Slow and noisy by nature: not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}

./deps.sh base peers
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kessrond_tool Kessrond >/dev/null
tool=$PWD/build/release/tools/kessrond

work=$(mktemp -d)
busy=()
cleanup() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
"$tool" sample sample.png
vips resize sample.png scaled.v 12.5
vips extract_area scaled.v cut.v 0 0 8000 6000
vips flatten cut.v flat.v
vips gaussnoise grain.v 8000 6000 --sigma 6 --mean 0
vips add flat.v grain.v noisy.v
vips cast noisy.v big.v uchar
vips copy big.v big.png
vips copy big.v "big.jpg[Q=90]"
rm -f ./*.v
printf 'host.save(host.load(host.args[1]), host.args[2])\n' > load-save.lua

ms() {  # wall milliseconds of one run of a command
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local stop=$EPOCHREALTIME
  echo $(( (${stop/./} - ${start/./}) / 1000 ))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

table() {
  local title=$1 ext case i a m v
  printf '\n%s (%s rounds, medians)\n' "$title" "$rounds"
  printf '%-6s %12s %12s %12s %14s %14s\n' file "apply ms" "memory ms" "vips ms" "apply / vips" "memory / vips"
  for ext in png jpg; do
    local -a ta=() tm=() tv=() ra=() rm_=()
    for ((i = 0; i < rounds; i++)); do
      a=$(ms "$tool" apply RotBlur_S "big.$ext" "out-a.$ext" angle=0)
      m=$(ms "$tool" run load-save.lua -- "big.$ext" "out-m.$ext")
      if [[ $ext == jpg ]]; then v=$(ms vips copy big.jpg "out-v.jpg[Q=90]"); else v=$(ms vips copy big.png out-v.png); fi
      ta+=("$a") tm+=("$m") tv+=("$v")
      ra+=("$(awk -v a="$a" -v b="$v" 'BEGIN { printf "%.3f", a / b }')")
      rm_+=("$(awk -v a="$m" -v b="$v" 'BEGIN { printf "%.3f", a / b }')")
    done
    printf '%-6s %12s %12s %12s %14s %14s\n' "$ext" \
      "$(printf '%s\n' "${ta[@]}" | median)" "$(printf '%s\n' "${tm[@]}" | median)" \
      "$(printf '%s\n' "${tv[@]}" | median)" "$(printf '%s\n' "${ra[@]}" | median)" \
      "$(printf '%s\n' "${rm_[@]}" | median)"
  done
}

table "8000 x 6000, idle machine"
for ((i = 0; i < $(nproc); i++)); do
  sh -c 'while :; do :; done' &
  busy+=("$!")
done
table "8000 x 6000, every core busy with another process"
