#!/usr/bin/env bash
# Where the plug-in is installed, and that GEGL finds it there:
#   gegl_install_test.sh BUILD_DIR WORK_DIR
# cmake --install puts it in GEGL's system plug-in folder under the prefix
# (the folder gegl-0.4.pc names, relative to GEGL's own prefix); GEGL loads
# it from there through GEGL_PATH, and with no GEGL_PATH from a user's
# $XDG_DATA_HOME/gegl-0.4/plug-ins.
set -euo pipefail
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --component gegl --prefix "$work/prefix" >/dev/null
plugins=$(pkg-config --variable=pluginsdir gegl-0.4)
folder="$work/prefix/${plugins#"$(pkg-config --variable=prefix gegl-0.4)"/}"
[[ -f $folder/kessrond_gegl.so ]] ||
  fail "not installed in $folder: $(cd "$work/prefix" && find . -type f)"
[[ $(find "$work/prefix" -type f | wc -l) == 1 ]] || fail "the gegl component installs more than the plug-in"

GEGL_PATH="$folder" gegl --exists kessrond:whirlpool kessrond:dir-hard-blur >/dev/null 2>&1 ||
  fail "GEGL_PATH=$folder does not give the operations"

# The user's folder, found with no GEGL_PATH at all (GEGL's standard paths).
mkdir -p "$work/xdg/gegl-0.4/plug-ins"
cp "$folder/kessrond_gegl.so" "$work/xdg/gegl-0.4/plug-ins/"
(unset GEGL_PATH; XDG_DATA_HOME="$work/xdg" gegl --exists kessrond:rot-blur-l >/dev/null 2>&1) ||
  fail "GEGL does not load the plug-in from \$XDG_DATA_HOME/gegl-0.4/plug-ins"
if [[ ! -e $plugins/kessrond_gegl.so ]]; then
  (unset GEGL_PATH; XDG_DATA_HOME="$work/none" gegl --exists kessrond:rot-blur-l >/dev/null 2>&1) &&
    fail "kessrond:rot-blur-l exists with no plug-in in any folder"
fi

((failures == 0)) || exit 1
echo "installed in ${folder#"$work/prefix/"}; found through GEGL_PATH and the user's folder"
