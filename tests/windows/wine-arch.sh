# wine_for ARCH DIR (sh): sets loader, wine_arch and prefix for running the
# Windows build in DIR (x86 or x64) under wine. One prefix per build: a
# 32-bit prefix cannot run 64-bit programs; a WINEPREFIX in the environment
# gives each build its own prefix beside it.
wine_for() {
  if [ "$1" = x86 ]; then loader=/usr/lib/wine/wine wine_arch=win32; else loader=/usr/lib/wine/wine64 wine_arch=win64; fi
  prefix=$2/wineprefix
  [ -z "${WINEPREFIX:-}" ] || prefix=$WINEPREFIX-$1
}
