#!/bin/sh
# Runs a Windows program under wine for the tests:
#   wine-run.sh LOADER WINEARCH PREFIX PROGRAM [ARGS...]
# A WINEPREFIX in the environment wins over PREFIX (test.sh hands each build
# a temporary one); WINEARCH only matters when the prefix is created.
set -e
loader=$1 arch=$2 prefix=$3
shift 3
: "${WINEPREFIX:=$prefix}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
[ -f "$WINEPREFIX/system.reg" ] || export WINEARCH="$arch"
# No Mono or Gecko installers, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec "$loader" "$@"
