#!/bin/sh
# Per-call times of every filter in the Linux build and in both Windows DLLs
# under wine, side by side, on one thread and on all cores:
#   bench/wine_speed.sh [rounds] [calls per round]      (default 5 and 3)
# LINUX_BUILD (default build/release) holds Kessrond.so and pixbuf.so;
# build/windows-x86 and build/windows-x64 the DLLs and lua.exe. Round after
# round the three builds run bench/per_call.lua in turn, so they share the
# machine's ups and downs; the table has each build's best call over all
# rounds (ms) and the DLLs' ratio to the Linux build.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
. "$root/tests/windows/wine-arch.sh"
rounds=${1:-5}
calls=${2:-3}
linux=$(cd "${LINUX_BUILD:-$root/build/release}" && pwd)
run=$root/tests/windows/wine-run.sh
out=$(mktemp -d)
cores=$(nproc)

for threads in 1 "$cores"; do
  for round in $(seq "$rounds"); do
    (cd "$root/tests/lua" && OMP_NUM_THREADS=$threads LUA_CPATH="$linux/?.so" \
      lua5.1 "$here/per_call.lua" "$calls") >>"$out/linux-$threads.txt"
    for arch in x86 x64; do
      dir=$root/build/windows-$arch
      [ -f "$dir/lua.exe" ] || continue
      wine_for "$arch" "$dir"
      (cd "$root/tests/lua" && OMP_NUM_THREADS=$threads WINEPREFIX=$prefix \
        "$run" "$loader" "$wine_arch" "$prefix" "$dir/lua.exe" "Z:$here/per_call.lua" "$calls") |
        tr -d '\r' >>"$out/$arch-$threads.txt"
    done
  done
done

for threads in 1 "$cores"; do
  echo
  echo "$threads thread(s), 1920 x 1080, best of $rounds x $calls calls, ms per call"
  echo
  echo "| filter | Linux | DLL x86 | DLL x64 | x86 / Linux | x64 / Linux |"
  echo "|---|---|---|---|---|---|"
  awk '
    { f = FILENAME; sub(/.*\//, "", f); sub(/-[0-9]+\.txt$/, "", f)
      key = f SUBSEP $1
      if (!(key in best) || $2 < best[key]) best[key] = $2
      if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
    function cell(b, name) { return ((b SUBSEP name) in best) ? best[b SUBSEP name] : "-" }
    function ratio(b, name) {
      if (!((b SUBSEP name) in best)) return "-"
      return sprintf("%.2f", best[b SUBSEP name] / best["linux" SUBSEP name]) }
    END { for (i = 1; i <= n; i++) { m = order[i]
            printf "| %s | %s | %s | %s | %s | %s |\n", m, cell("linux", m), cell("x86", m),
                   cell("x64", m), ratio("x86", m), ratio("x64", m) } }
  ' "$out/linux-$threads.txt" $(ls "$out"/x86-"$threads".txt "$out"/x64-"$threads".txt 2>/dev/null)
done
rm -rf "$out"
