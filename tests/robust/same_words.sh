#!/bin/sh
# same_words.sh HOST_DETERMINISM EMULATOR... DETERMINISM
# The digest of every determinism case from a build for another processor,
# run by its emulator with 1, 2 and 7 threads, must be the build machine's.
set -eu
host=$1
shift
want=$(OMP_NUM_THREADS=3 "$host" --digest)
[ -n "$want" ] || { echo "FAIL no digest from $host" >&2; exit 1; }
status=0
for threads in 1 2 7; do
  got=$(OMP_NUM_THREADS=$threads "$@" --digest) || got="(failed)"
  if [ "$got" = "$want" ]; then
    echo "threads $threads: $got, as on the build machine"
  else
    echo "FAIL threads $threads: digest $got, the build machine's $want" >&2
    status=1
  fi
done
exit $status
