#!/usr/bin/env bash
# Fuzzes the tool's image loading for a bounded time and fails on any finding.
#   tests/fuzz/run_image.sh FUZZER WORKDIR [SECONDS]
# Starts from the committed seeds (a small file of each format, copied, so
# the committed corpus stays as it is); crashes land in WORKDIR/findings.
set -euo pipefail
fuzzer=$1
work=$2
seconds=${3:-15}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/findings" "$work/corpus"
cp -n "$here/image-corpus/"* "$work/corpus/" 2>/dev/null || true
log=$work/image.log
if "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix="$work/findings/image-" "$work/corpus" >"$log" 2>&1; then
  result=ok
else
  result=FINDING
fi
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
printf '%-12s %10s %s\n' "image load" "${execs:-?}" "$result"
if [[ $result != ok ]]; then
  grep -E 'FAULT|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
  exit 1
fi
