#!/usr/bin/env bash
# Fuzzes each library function for a bounded time and fails on any finding.
#   tests/fuzz/run.sh FUZZER WORKDIR [SECONDS_PER_FUNCTION]
# Each function starts from its committed seeds (copied, so the committed
# corpus stays as it is); crashes land in WORKDIR/findings.
set -euo pipefail
fuzzer=$1
work=$2
seconds=${3:-12}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/findings"
# The fuzzer sets 1 to 4 threads per input.
status=0
printf '%-12s %10s %8s %8s\n' function executions cov features
# The functions in registration order, from the signature table.
functions=$(sed -n 's/^ *{"\([A-Za-z_]*\)", ResultKind::.*/\1/p' "$here/../../api/signatures.h")
for fn in $functions; do
  corpus="$work/corpus/$fn"
  mkdir -p "$corpus"
  cp -n "$here/corpus/$fn/"* "$corpus/" 2>/dev/null || true
  log="$work/$fn.log"
  if KESSROND_FUZZ_FUNCTION=$fn "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
       -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/findings/$fn-" "$corpus" >"$log" 2>&1; then
    result=ok
  else
    result=FINDING
    status=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 | awk '{print $2, $4}' || true)
  printf '%-12s %10s %8s %8s %s\n' "$fn" "${execs:-?}" ${cov:-? ?} "$result"
  if [[ $result != ok ]]; then
    grep -E 'FAULT|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
  fi
done
exit $status
