#!/bin/sh
# Runs call_hashes.lua (the command) once per build of the module, each found
# through its own LUA_CPATH, and fails if any call's hash differs from the
# first build's: the kernel levels of one platform write the same words.
#   compare_levels.sh CALLS LUA_CPATH=... LUA_CPATH=... -- COMMAND [ARGS...]
set -euf  # no globbing: the search paths hold "?"
calls=$1
shift
builds=""
while [ "$1" != -- ]; do
  builds="$builds $1"
  shift
done
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
i=0
for cpath in $builds; do
  i=$((i + 1))
  env "$cpath" "$@" "$calls" | tr -d '\r' >"$out/$i.txt"
  lines=$(wc -l <"$out/$i.txt")
  echo "$cpath: $lines calls"
  if [ "$i" -gt 1 ] && ! cmp -s "$out/1.txt" "$out/$i.txt"; then
    echo "differs from the first build:"
    diff "$out/1.txt" "$out/$i.txt" | head -10
    exit 1
  fi
done
[ "$lines" -gt 0 ] || { echo "no calls"; exit 1; }
echo "$i builds, the same hash for every call"
