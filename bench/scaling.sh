#!/usr/bin/env bash
# Parallel speed-up and efficiency of every filter on one 1920 x 1080
# picture: the filter call alone (kessrond_bench_driver, best of REPEAT
# calls) with 1, 2, 4, 8 and all cores.
#
#   bench/scaling.sh [REPEAT]     (default 7)
#
# On a machine shared with other work, the last column shows what the
# cores left over give; bench/contention.sh measures that case directly.
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=${1:-7}
./deps.sh base
build=build/bench-peers
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESSROND_BUILD_TESTS=OFF \
  -DKESSROND_BUILD_TOOL=OFF -DKESSROND_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 6 --target kessrond_bench_driver >/dev/null
driver=$build/bench/kessrond_bench_driver
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$driver" picture "$work/in.png" 1920 1080

cores=$(nproc)
counts=(1 2 4 8 "$cores")
echo "1920 x 1080, best of $repeat calls, $(date -u '+%Y-%m-%d %H:%M UTC'), $cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '| filter |'; for t in "${counts[@]}"; do printf ' %s thr. ms |' "$t"; done; echo ' speed-up, all cores | efficiency |'
printf '|---|'; for _ in "${counts[@]}"; do printf -- '---|'; done; echo '---|---|'
while read -r label args; do
  declare -a ms=()
  for t in "${counts[@]}"; do
    ms+=("$(OMP_NUM_THREADS=$t "$driver" run "$work/in.png" "$repeat" $args | awk '{ print $2 }')")
  done
  printf '| %s |' "$label"
  for v in "${ms[@]}"; do printf ' %.1f |' "$v"; done
  awk -v one="${ms[0]}" -v all="${ms[-1]}" -v n="$cores" 'BEGIN { printf " %.1fx | %.0f%% |\n", one / all, 100 * one / all / n }'
done <<'LIST'
RotBlur_S_30 RotBlur_S 30
RotBlur_L_30 RotBlur_L 30
RadBlur_30 RadBlur 30
Whirlpool_90 Whirlpool 90 radius=540 mode=1
RotHardBlur_20 RotHardBlur 20
RadHardBlur_0.2 RadHardBlur 0.2
DirHardBlur_30 DirHardBlur 30
LIST
