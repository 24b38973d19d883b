#!/usr/bin/env bash
# The portable kernel level against another level, filter by filter, one
# thread, on the bench driver's 1920 x 1080 picture; the two levels take
# turns round after round and each round's call times are the median of
# REPEAT calls. Prints each level's median over the rounds and the ratio.
#
#   bench/portable_level.sh [ROUNDS] [REPEAT] [OTHER] [DRIVER ...]
#
# OTHER: sse2 (default) or reference. DRIVER: the driver to run (default
# build/release/bench/kessrond_bench_driver, built here); for 64-bit ARM
# under the emulator: bench/portable_level.sh 3 3 reference qemu-aarch64 \
#   build/linux-arm64/bench/kessrond_bench_driver
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
repeat=${2:-5}
other=${3:-sse2}
shift $(($# < 3 ? $# : 3))
if [[ $# -eq 0 ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j 6 --target kessrond_bench_driver >/dev/null
  set -- build/release/bench/kessrond_bench_driver
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$@" picture "$work/in.png" 1920 1080

cases=(
  "RotBlur_S 30"
  "RotBlur_L 30"
  "RadBlur 30"
  "Whirlpool 90"
  "RotHardBlur 20"
  "RadHardBlur 0.2"
  "DirHardBlur 30"
)
declare -A times
for ((r = 0; r < rounds; ++r)); do
  for c in "${cases[@]}"; do
    for level in portable "$other"; do
      # The driver prints: filter, best ms, median ms.
      ms=$(OMP_NUM_THREADS=1 "$@" run --level="$level" "$work/in.png" "$repeat" $c | awk '{print $3}')
      times["$c/$level"]+="$ms "
    done
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '| filter | portable ms | %s ms | portable / %s |\n|---|---|---|---|\n' "$other" "$other"
for c in "${cases[@]}"; do
  p=$(median <<<"${times["$c/portable"]}")
  o=$(median <<<"${times["$c/$other"]}")
  printf '| %s | %.1f | %.1f | %.2f |\n' "$c" "$p" "$o" "$(awk -v p="$p" -v o="$o" 'BEGIN {print p / o}')"
done
