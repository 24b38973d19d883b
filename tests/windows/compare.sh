#!/bin/sh
# Compares the Windows DLLs' pixel results with the Linux build's, call by
# call, over call_hashes.lua's reproducible random calls:
#   tests/windows/compare.sh [plain] [calls per filter]   (plain: no edge values)
# LINUX_BUILD (default build/release) holds Kessrond.so and pixbuf.so;
# build/windows-x86 and build/windows-x64 the DLLs and lua.exe (a set
# WINEPREFIX is taken as the stem of one prefix per build). Prints, per
# build and filter, how many calls differ and the first of them; the hash
# lists stay in the folder it names.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/windows/wine-arch.sh"
plain=""
if [ "${1:-}" = plain ]; then plain=plain; shift; fi
calls=${1:-5000}
linux=$(cd "${LINUX_BUILD:-$root/build/release}" && pwd)
out=$(mktemp -d)
# Results do not depend on the thread count; two threads keep the run
# quick on a busy machine, where a barrier waits on descheduled threads.
OMP_NUM_THREADS=${OMP_NUM_THREADS:-2}
export OMP_NUM_THREADS

(cd "$root/tests/lua" && LUA_CPATH="$linux/?.so" lua5.1 "$here/call_hashes.lua" $plain "$calls") >"$out/linux.txt"
for arch in x86 x64; do
  dir=$root/build/windows-$arch
  if [ ! -f "$dir/lua.exe" ]; then
    echo "$arch: no build in $dir (cmake --preset windows-$arch && cmake --build build/windows-$arch)"
    continue
  fi
  wine_for "$arch" "$dir"
  (cd "$root/tests/lua" && WINEPREFIX=$prefix "$here/wine-run.sh" "$loader" "$wine_arch" "$prefix" \
    "$dir/lua.exe" "Z:$here/call_hashes.lua" $plain "$calls") | tr -d '\r' >"$out/$arch.txt"
  awk -v arch="$arch" '
    NR == FNR { want[$1 " " $2] = $0; next }
    { key = $1 " " $2; n[$1]++; if (!($1 in order)) { order[$1] = ++names; name[names] = $1 }
      if (want[key] != $0) { d[$1]++; if (!($1 in first)) first[$1] = $2 } }
    END { for (i = 1; i <= names; i++) { f = name[i]
            printf "%s %-12s %5d of %d calls differ%s\n", arch, f, d[f], n[f],
                   (f in first) ? " (first: call " first[f] ")" : "" } }
  ' "$out/linux.txt" "$out/$arch.txt"
done
echo "hash lists: $out"
