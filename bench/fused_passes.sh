#!/usr/bin/env bash
# The multi-pass blurs with their passes of short reach fused over bands of
# rows against the same calls with every pass over the whole image, and
# against G'MIC's angular and radial blurs, in one go and on the same
# pictures (1920 x 1080 and 3840 x 2160), all cores and one thread:
#
#   bench/fused_passes.sh [ROUNDS]     (default 3; the best of each is kept)
#
# Round after round every case runs back to back, so that a busy machine
# slows all of them alike; fused and one pass at a time take turns call by
# call. Ours: the filter call alone, the median of 15 calls inside the
# bench driver, the best of the rounds. G'MIC: its own timing of the
# operation (tic ... toc), the image already decoded. Then, for the time per
# pass against a copy of the image, kessrond_bench's multi-pass cases (fused
# and one pass at a time) and its copies. Slow and noisy by nature: not a
# test.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
cores=$(nproc)

./deps.sh base peers
build=build/bench-peers
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESSROND_BUILD_TESTS=OFF \
  -DKESSROND_BUILD_TOOL=OFF -DKESSROND_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 6 --target kessrond_bench_driver kessrond_bench >/dev/null
driver=$build/bench/kessrond_bench_driver

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 1920x1080 3840x2160; do
  "$driver" picture "$work/$size.png" "${size%x*}" "${size#*x}"
done

# G'MIC's figure in ms: its Elapsed time of the operation alone.
gmic_ms() {
  OMP_NUM_THREADS=$1 gmic -v 1 "$2" tic "$3" 30 toc 2>&1 |
    sed -n 's/.*Elapsed time: \([0-9.]*\) s.*/\1/p' | awk '{printf "%.1f", $1 * 1000}'
}

declare -A best
keep() {  # keep KEY VALUE: the smaller one
  if [[ -z "${best[$1]:-}" ]] || awk -v a="$2" -v b="${best[$1]}" 'BEGIN { exit !(a < b) }'; then
    best[$1]=$2
  fi
}
for ((r = 1; r <= rounds; r++)); do
  for size in 1920x1080 3840x2160; do
    for threads in "$cores" 1; do
      for filter in RotBlur_L RotBlur_S RadBlur; do
        # Fused and one pass at a time call by call in turn, 15 calls each.
        while read -r _ bands b m; do
          keep "$size/$threads/$filter/${bands#bands=}" "$m"
        done < <(OMP_NUM_THREADS=$threads "$driver" run --bands=0,-1 "$work/$size.png" 15 "$filter" 30)
      done
      for op in blur_angular blur_radial; do
        keep "$size/$threads/$op" "$(gmic_ms "$threads" "$work/$size.png" "$op")"
      done
    done
  done
  echo "round $r done, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
done

echo "| picture | threads | filter | fused ms | one pass at a time ms | fused / one at a time | G'MIC | G'MIC ms | G'MIC / fused |"
echo "|---|---|---|---|---|---|---|---|---|"
for size in 1920x1080 3840x2160; do
  for threads in "$cores" 1; do
    for filter in RotBlur_L RotBlur_S RadBlur; do
      op=blur_angular
      [[ $filter == RadBlur ]] && op=blur_radial
      f=${best[$size/$threads/$filter/0]} u=${best[$size/$threads/$filter/-1]} g=${best[$size/$threads/$op]}
      awk -v s="$size" -v t="$threads" -v n="$filter" -v f="$f" -v u="$u" -v o="$op" -v g="$g" 'BEGIN {
        printf "| %s | %s | %s 30 | %.2f | %.2f | %.2f | `%s 30` | %.0f | %.0fx |\n", s, t, n, f, u, f / u, o, g, g / f }'
    done
  done
done
echo
# The best kernel level: the one the first case of the list names.
level=$("$build/bench/kessrond_bench" --benchmark_list_tests | sed -n 1p | cut -d/ -f5)
"$build/bench/kessrond_bench" --benchmark_filter="((RotBlur_[LS]/angle:30|RadBlur)/.*/$level/|Memcpy/(1920|3840).*/threads:1/)" \
  --benchmark_min_time=0.5 2>/dev/null | grep -E '^(RotBlur|RadBlur|Memcpy)'
