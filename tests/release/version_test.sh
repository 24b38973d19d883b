#!/usr/bin/env bash
# One version everywhere: version_test.sh VERSION SOURCE_DIR MODULE [TOOL]
# The rockspec is named by the build's version and says it, it passes
# luarocks lint, the changelog has a section for it, and the module and the
# tool carry it.
set -uo pipefail
version=$1 src=$2 module=$3 tool=${4:-}
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

shopt -s nullglob
rockspecs=("$src"/kessrond-*.rockspec)
if [[ ${#rockspecs[@]} != 1 ]]; then
  fail "expected one kessrond-*.rockspec at the top, found ${#rockspecs[@]}"
else
  rockspec=${rockspecs[0]}
  [[ $(basename "$rockspec") == "kessrond-$version-1.rockspec" ]] ||
    fail "$(basename "$rockspec") is not named for version $version"
  grep -qx "version = \"$version-1\"" "$rockspec" || fail "$(basename "$rockspec") does not say version = \"$version-1\""
  grep -q 'license = "MIT"' "$rockspec" || fail "$(basename "$rockspec") has no MIT licence field"
  if command -v luarocks > /dev/null; then
    (cd "$src" && luarocks lint "$(basename "$rockspec")") > lint.log 2>&1 ||
      fail "luarocks lint: $(cat lint.log)"
    rm -f lint.log
  else
    fail "luarocks is not installed (./deps.sh install)"
  fi
fi
grep -q "^## $version " "$src/CHANGELOG.md" || fail "CHANGELOG.md has no '## $version ...' section"
grep -q "The Kessrond developers" "$src/LICENSE" || fail "LICENSE names no copyright holder"
grep -qaF "Kessrond $version" "$module" || fail "$module does not carry 'Kessrond $version'"
if [[ -n $tool ]]; then
  [[ $("$tool" --version) == "kessrond $version" ]] || fail "kessrond --version says '$("$tool" --version)'"
fi
[[ $failed == 0 ]] && echo "version $version everywhere"
exit $failed
