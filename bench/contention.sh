#!/usr/bin/env bash
# How the filters keep their speed when the machine is not idle: per call
# wall time at 1920 x 1080 through the Lua module (kessrond_contention_host),
# idle, with 4 and 14 busy processes beside it (against one thread), under a
# CPU quota of 3 cores (a cgroup when one can be made here, else an affinity
# mask of 3 CPUs; against a fixed team of 3), a 256 x 256 call beside a host
# thread looping 3840 x 2160 calls, 8 host threads making the same call at
# once against the same 8 calls one after another, and 64 host threads
# making random calls (tests/robust/runtime_host_test.cpp, the new build).
#
#   bench/contention.sh [--wine] [BASE_REF]
#
# BASE_REF (a commit) is built too and measured side by side, its calls and
# ours taking turns; --wine adds the Windows DLLs (64- and 32-bit) under
# wine, all cores, idle. The busy processes are shell loops that this script
# starts and stops, each bounded by `timeout` whatever happens to the script.
# Figures are medians of the calls in a row (best of three rows).
set -euo pipefail
cd "$(dirname "$0")/.."
wine=0
if [ "${1:-}" = "--wine" ]; then wine=1; shift; fi
base_ref=${1:-}
calls=${CALLS:-15}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
seconds=${HOSTS_SECONDS:-60}
root=build/bench-contention
mkdir -p "$root"

build_linux() {  # SOURCE BUILD
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKESSROND_BUILD_TESTS=OFF -DKESSROND_BUILD_TOOL=OFF \
    -DKESSROND_BUILD_BENCH=ON >/dev/null
  cmake --build "$2" -j "$jobs" --target Kessrond >/dev/null
}
build_windows() {  # SOURCE BUILD ARCH
  local toolchain=cmake/toolchains/i686-w64-mingw32.cmake
  [ "$3" = x64 ] && toolchain=cmake/toolchains/x86_64-w64-mingw32.cmake
  cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$PWD/$1/$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DKESSROND_BUILD_TESTS=OFF -DKESSROND_BUILD_TOOL=OFF -DKESSROND_BUILD_BENCH=ON >"$2.log" 2>&1 ||
    { cat "$2.log" >&2; return 1; }
  cmake --build "$2" -j "$jobs" --target Kessrond >/dev/null
}

echo "building..." >&2
build_linux . "$root/new"
cmake --build "$root/new" -j "$jobs" --target kessrond_contention_host >/dev/null
cmake -S . -B "$root/new-tests" -DCMAKE_BUILD_TYPE=Release -DKESSROND_BUILD_TOOL=OFF -DKESSROND_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/new-tests" -j "$jobs" --target robust_runtime_host >/dev/null
host=$root/new/bench/kessrond_contention_host
builds=(new)
if [ -n "$base_ref" ]; then
  rm -rf "$root/base-src" && mkdir -p "$root/base-src"
  git archive "$base_ref" | tar -x -C "$root/base-src"
  build_linux "$root/base-src" "$root/base"
  builds=(base new)
fi
if [ "$wine" = 1 ]; then
  ./deps.sh windows >/dev/null 2>&1
  for arch in x64 x86; do
    build_windows . "$root/new-win-$arch" "$arch"
    cmake --build "$root/new-win-$arch" -j "$jobs" --target kessrond_contention_host >/dev/null
    [ -n "$base_ref" ] && build_windows "$root/base-src" "$root/base-win-$arch" "$arch"
  done
fi

# shellcheck source=busy.sh
source bench/busy.sh
# start_busy COUNT, then half a second for the loops to take their cores.
start_busy_settled() {  # COUNT
  start_busy "$1" 600
  sleep 0.5
}

# A CPU quota of 3 cores: a cgroup (v1 or v2) when this user may make one,
# else an affinity mask of 3 CPUs. $quota_kind says which; in_quota CMD...
# runs a command inside it.
quota_dir="" quota_kind="affinity mask of CPUs 0-2 (taskset)"
for cg in /sys/fs/cgroup/cpu /sys/fs/cgroup/unified /sys/fs/cgroup; do
  d=$cg/kessrond-bench-$$
  if mkdir "$d" 2>/dev/null; then
    if [ -f "$d/cpu.cfs_quota_us" ] && echo 300000 >"$d/cpu.cfs_quota_us" 2>/dev/null; then
      quota_dir=$d quota_kind="cgroup v1 CPU quota of 300 ms per 100 ms"; break
    elif [ -f "$d/cpu.max" ] && echo "300000 100000" >"$d/cpu.max" 2>/dev/null; then
      quota_dir=$d quota_kind="cgroup v2 cpu.max of 300000 100000"; break
    fi
    rmdir "$d" 2>/dev/null || true
  fi
done
cleanup() { stop_busy; [ -z "$quota_dir" ] || rmdir "$quota_dir" 2>/dev/null || true; }
trap cleanup EXIT
in_quota() {
  if [ -n "$quota_dir" ]; then
    sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$quota_dir" "$@"
  else
    taskset -c 0-2 "$@"
  fi
}
prefix=()

# One row of $calls calls: the median ms. RUNNER is a Linux build (base,
# new; new~N with OMP_NUM_THREADS=N) or a Windows one under wine (base@x64,
# new@x86, ...). Runs inside "${prefix[@]}".
run_row() {  # RUNNER FILTER
  case "$1" in
    *~*) OMP_NUM_THREADS=${1#*~} "${prefix[@]}" "$host" "$root/${1%~*}" calls "$2" "$calls" | awk '{ print $2 }' ;;
    *@*)
      local b=${1%@*} arch=${1#*@} loader=wine winearch=win32
      [ "$arch" = x64 ] && loader=wine64 winearch=win64
      # Debian keeps the loaders out of PATH.
      [ -x "/usr/lib/wine/$loader" ] && loader=/usr/lib/wine/$loader
      WINEDEBUG=-all WINEPREFIX="$PWD/$root/wineprefix-$arch" WINEARCH=$winearch \
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
        "$loader" "$root/new-win-$arch/kessrond_contention_host.exe" "Z:$PWD/$root/$b-win-$arch" \
        calls "$2" "$calls" 2>>"$root/wine.log" | tr -d '\r' | awk '{ print $2 }' || true
      ;;
    *) "${prefix[@]}" "$host" "$root/$1" calls "$2" "$calls" | awk '{ print $2 }' ;;
  esac
}

# Per call of each runner: the best of three rows, the runners taking turns
# row by row so that a drift of the machine's load hits them alike. Prints
# one figure per runner.
per_call() {  # FILTER RUNNER...
  local f=$1 r x
  shift
  declare -A best=()
  for r in 1 2 3; do
    for x in "$@"; do
      local ms
      ms=$(run_row "$x" "$f")
      [ -n "$ms" ] || ms=$(run_row "$x" "$f")  # once more if the run printed nothing
      [ -n "$ms" ] || continue
      if [ -z "${best[$x]:-}" ] || awk -v a="$ms" -v b="${best[$x]}" 'BEGIN { exit !(a < b) }'; then best[$x]=$ms; fi
    done
  done
  for x in "$@"; do printf '%s ' "${best[$x]:-nan}"; done
}

idle_runners=("${builds[@]}")
if [ "$wine" = 1 ]; then
  for arch in x64 x86; do for b in "${builds[@]}"; do idle_runners+=("$b@$arch"); done; done
fi

filters=(RotBlur_L RotBlur_S RadBlur Whirlpool RotHardBlur)
cores=$(nproc)
echo "1920 x 1080, $(date -u '+%Y-%m-%d %H:%M UTC'), $cores cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "builds: ${builds[*]}${base_ref:+ (base = $base_ref)}; ms per call, median of $calls calls, best of 3 rows"
echo
declare -A idle four fourteen quota
for f in "${filters[@]}"; do idle[$f]=$(per_call "$f" "${idle_runners[@]}"); done
start_busy_settled 4
for f in "${filters[@]}"; do four[$f]=$(per_call "$f" "${builds[@]}"); done
stop_busy
start_busy_settled 14
for f in "${filters[@]}"; do fourteen[$f]=$(per_call "$f" "${builds[@]}" new~1); done
stop_busy
prefix=(in_quota)
for f in "${filters[@]}"; do quota[$f]=$(per_call "$f" "${builds[@]}" new~3); done
prefix=()

printf '| filter | build | idle | 4 busy | bound 4 busy | 14 busy | one thread, 14 busy | 3-core quota | fixed 3 threads, quota |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for f in "${filters[@]}"; do
  read -r -a i <<<"${idle[$f]}"
  read -r -a q <<<"${four[$f]}"
  read -r -a t <<<"${fourteen[$f]}"
  read -r -a u <<<"${quota[$f]}"
  nb=${#builds[@]}
  for k in "${!builds[@]}"; do
    awk -v f="$f" -v b="${builds[$k]}" -v i="${i[$k]}" -v q="${q[$k]}" -v t="${t[$k]}" -v one="${t[$nb]}" \
      -v u="${u[$k]}" -v three="${u[$nb]}" -v c="$cores" \
      'BEGIN { printf "| %s | %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", f, b, i, q, 1.5*i*c/(c-4), t, one, u, three }'
  done
done
echo
echo "3-core quota: $quota_kind"
echo
echo "A 256 x 256 call alone and beside a host thread looping RotBlur_S 3840 x 2160 (ms, 400 calls)"
echo
printf '| filter | build | alone mean | alone p99 | beside mean | beside p99 | beside / alone |\n|---|---|---|---|---|---|---|\n'
for f in RotBlur_S RotBlur_L Whirlpool; do
  for b in "${builds[@]}"; do
    "$host" "$root/$b" beside "$f" 400 |
      awk -v b="$b" '{ printf "| %s | %s | %.2f | %.2f | %.2f | %.2f | %.1f |\n", $1, b, $2, $3, $4, $5, $4 / $2 }'
  done
done
echo
echo "64 host threads, random filters and sizes (64 x 48 to 1920 x 1080), $seconds s, the new build:"
"$root/new-tests/tests/robust/robust_runtime_host" many-hosts "$seconds" | tail -n 1
echo
echo "8 host threads, each with its own Lua state: wall ms of the 8 calls at once and one after another (best of 5)"
echo
printf '| filter | build | at once | one after another | ratio |\n|---|---|---|---|---|\n'
for f in "${filters[@]}"; do
  for b in "${builds[@]}"; do
    "$host" "$root/$b" threads "$f" 8 5 |
      awk -v b="$b" '{ printf "| %s | %s | %.1f | %.1f | %.2f |\n", $1, b, $2, $3, $2 / $3 }'
  done
done
if [ "$wine" = 1 ]; then
  echo
  echo "Windows DLLs under wine, all cores, against the Linux build, rows taken in turn with the idle ones above (ms per call)"
  echo
  printf '| filter | build | Linux | wine x64 | wine x86 | x64 / Linux | x86 / Linux |\n|---|---|---|---|---|---|---|\n'
  nb=${#builds[@]}
  for f in "${filters[@]}"; do
    read -r -a i <<<"${idle[$f]}"
    for k in "${!builds[@]}"; do
      awk -v f="$f" -v b="${builds[$k]}" -v l="${i[$k]}" -v x="${i[$((nb + k))]}" -v y="${i[$((2 * nb + k))]}" \
        'BEGIN { printf "| %s | %s | %.1f | %.1f | %.1f | %.2f | %.2f |\n", f, b, l, x, y, x / l, y / l }'
    done
  done
  for arch in x64 x86; do WINEPREFIX="$PWD/$root/wineprefix-$arch" wineserver -k 2>/dev/null || true; done
fi
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
