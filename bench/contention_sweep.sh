#!/usr/bin/env bash
# The parallel loops' tunables swept one at a time: for each value, a copy
# of this tree with that one constant of common/parallel.cpp changed is
# built (the Lua module only), and bench/per_call.lua times the multi-pass
# blurs and Whirlpool at 1920 x 1080 on all cores and on 3 threads, every
# variant taking its turn in each round so they share the machine's ups and
# downs. Median ms of each variant's best round.
#
#   bench/contention_sweep.sh [ROUNDS] [CALLS]      (default 5 and 5)
#
# The variants: the chunk size (2048, 4096, 8192 and 16384 pixels), the
# chunks a thread gets at least (2, 4, 8), stealing from other threads'
# segments on and off, and the spin for a call's next phase bounded by the
# last phase's length or fixed at 50 us.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
calls=${2:-5}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
root=build/bench-sweep
mkdir -p "$root"
src=common/parallel.cpp

# name and a sed expression on common/parallel.cpp ("" for the tree as it is)
variants=(
  "default|"
  "chunk 2048|s/g_chunkPixels{4096}/g_chunkPixels{2048}/"
  "chunk 8192|s/g_chunkPixels{4096}/g_chunkPixels{8192}/"
  "chunk 16384|s/g_chunkPixels{4096}/g_chunkPixels{16384}/"
  "2 chunks per thread|s/kChunksPerThread = 4;/kChunksPerThread = 2;/"
  "8 chunks per thread|s/kChunksPerThread = 4;/kChunksPerThread = 8;/"
  "no stealing|s/for (int step = 0; step < c.segments; ++step)/for (int step = 0; step < 1; ++step)/"
  "spin fixed 50 us|s/c.phaseTime.load(), Clock::duration(kSpinTime).count()/0, Clock::duration(kSpinTime).count()/;s/Clock::duration(std::chrono::milliseconds(1)).count());/Clock::duration(kSpinTime).count());/"
)

echo "building ${#variants[@]} variants..." >&2
for i in "${!variants[@]}"; do
  expr=${variants[$i]#*|}
  dir=$root/v$i
  rm -rf "$dir/src" && mkdir -p "$dir/src"
  git ls-files -z | xargs -0 tar -cf - | tar -xf - -C "$dir/src"
  cp "$src" "$dir/src/$src"
  if [ -n "$expr" ]; then
    sed -i "$expr" "$dir/src/$src"
    cmp -s "$src" "$dir/src/$src" && { echo "variant ${variants[$i]%%|*}: no change" >&2; exit 1; }
  fi
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DKESSROND_BUILD_TOOL=OFF \
    -DKESSROND_BUILD_BENCH=OFF -DKESSROND_BUILD_GEGL=OFF >/dev/null
  cmake --build "$dir/build" -j "$jobs" --target Kessrond pixbuf >/dev/null
done

out=$(mktemp -d)
for threads in "$(nproc)" 3; do
  for round in $(seq "$rounds"); do
    for i in "${!variants[@]}"; do
      (cd tests/lua && OMP_NUM_THREADS=$threads LUA_CPATH="$PWD/../../$root/v$i/build/?.so" \
        lua5.1 ../../bench/per_call.lua "$calls" RotBlur_L RotBlur_S RadBlur Whirlpool) |
        sed "s/^/$round /" >>"$out/$i-$threads.txt"
    done
  done
done

for threads in "$(nproc)" 3; do
  echo
  echo "$threads threads, 1920 x 1080: ms per call (median of $calls calls, best of $rounds rounds)"
  echo
  echo "| variant | RotBlur_L | RotBlur_S | RadBlur | Whirlpool |"
  echo "|---|---|---|---|---|"
  for i in "${!variants[@]}"; do
    row="| ${variants[$i]%%|*} |"
    for f in RotBlur_L RotBlur_S RadBlur Whirlpool; do
      row="$row $(awk -v f="$f" '$2 == f { if (best == "" || $4 < best) best = $4 } END { print best }' \
        "$out/$i-$threads.txt") |"
    done
    echo "$row"
  done
done
echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$out"
