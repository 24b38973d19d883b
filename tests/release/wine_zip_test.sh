#!/usr/bin/env bash
# A Windows release zip as a host's user gets it:
#   wine_zip_test.sh BUILD_DIR
# takes the zip that `cmake --build BUILD_DIR --target package` wrote, checks
# the SHA-256 file beside it, unpacks it into an empty folder,
# checks what it holds, puts lua.exe and lua51.dll from BUILD_DIR beside the
# DLL (as the host's program would be) and runs every Lua suite under wine
# from there. The only other folder on the module path holds the suites'
# pixbuf helper and nothing else, so Kessrond.dll can only come from the zip.
# WINEPREFIX, when set, is the prefix to use (it is made if missing).
set -euo pipefail
build=$(realpath "$1")
src=$(cd "$(dirname "$0")/../.." && pwd)
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
zip=$build/$name.zip
[[ -n $name && -f $zip ]] || { echo "no zip in $build (cmake --build $build --target package)" >&2; exit 2; }
case $name in
  *-win32) loader=/usr/lib/wine/wine arch=win32 ;;
  *-win64) loader=/usr/lib/wine/wine64 arch=win64 ;;
  *) echo "$zip: not a -win32 or -win64 zip" >&2; exit 2 ;;
esac
[[ -x $loader ]] || loader=$(command -v "$(basename "$loader")")
work=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX=${WINEPREFIX:-$work/prefix}
[[ -f $WINEPREFIX/system.reg ]] || export WINEARCH=$arch
# One wine server for the whole run: a lua.exe that starts just as the
# server of the one before is timing out is cut off ("recvmsg: Connection
# reset by peer"). It is ended with the run.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

(cd "$(dirname "$zip")" && sha256sum --quiet -c "$name.zip.sha256") || fail "$name.zip.sha256 does not match"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
contents=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
expected="./$name/Kessrond.dll ./$name/LICENSE.txt ./$name/README.txt "
# The workbench page, when the build found one (cmake/Workbench.cmake).
page=$(sed -n 's/^set(CPACK_KESSROND_WORKBENCH "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
if [[ -n $page ]]; then
  expected=$(printf '%s\n' $expected "./$name/$page" | sort | tr '\n' ' ')
fi
[[ $contents == "$expected" ]] || fail "the zip holds '$contents', not '$expected'"
folder=$work/unpacked/$name
if [[ -n $page ]]; then
  source_page=$(sed -n 's/^KESSROND_WORKBENCH_PAGE:FILEPATH=//p' "$build/CMakeCache.txt")
  cmp -s "$folder/$page" "$source_page" || fail "the zip's $page is not $source_page"
  grep -q "$page" "$folder/README.txt" || fail "README.txt does not name $page"
fi
grep -q $'\r$' "$folder/README.txt" || fail "README.txt has no Windows line ends"
version=${name#Kessrond-}
version=${version%-win*}
grep -q "Kessrond $version for" "$folder/README.txt" || fail "README.txt does not name version $version"
for call in RotBlur_L RotBlur_S RadBlur RotHardBlur Whirlpool RadHardBlur DirHardBlur; do
  grep -q "K\.$call(" "$folder/README.txt" || fail "README.txt does not show the call $call"
done
strings -el "$folder/Kessrond.dll" | grep -qx "$version" || fail "the DLL's version resource does not say $version"

cp "$build/lua.exe" "$build/lua51.dll" "$folder/"
mkdir "$work/helpers"
cp "$build/pixbuf.dll" "$work/helpers/"
winpath() { echo "Z:$1"; }
lua() { (cd "$folder" && "$loader" "$folder/lua.exe" "$@"); }

# Lua's default module path for the host is its own folder (!\?.dll); only
# the helper folder is added.
export LUA_CPATH="!\\?.dll;$(winpath "$work/helpers")/?.dll"
# The suites' Lua helpers: the sources' and those the build writes.
LUA_PATH="$(winpath "$src/tests/lua")/?.lua"
while IFS= read -r dir; do
  LUA_PATH+=";$(winpath "$dir")/?.lua"
done < <(find "$build" -name '*.lua' -path '*/lua/*' -not -path '*/lua51*' -printf '%h\n' | sort -u)
export LUA_PATH
lua -e 'local K = require "Kessrond"; assert(type(K.Whirlpool) == "function")' ||
  fail "lua.exe does not load Kessrond.dll from the unpacked folder"
mv "$folder/Kessrond.dll" "$work/"
if lua -e 'require "Kessrond"' > /dev/null 2>&1; then
  fail "Kessrond loads with the zip's DLL moved away: something else is on the path"
fi
mv "$work/Kessrond.dll" "$folder/"

for script in "$src"/tests/lua/test_*.lua; do
  if lua "$(winpath "$script")" > "$work/log" 2>&1; then
    echo "$name: $(basename "$script") passed"
  else
    fail "$(basename "$script") from the unpacked $name: $(tail -5 "$work/log")"
  fi
done
"$loader" wineboot.exe --end-session > /dev/null 2>&1 || true
[[ $failed == 0 ]] && echo "$name: all suites passed from the unpacked zip"
exit $failed
