#!/usr/bin/env bash
# The filter reference: docs_test.sh SOURCE_DIR
# docs/filters.md has a section for each of the seven functions, each with
# its Lua call and a picture, and every picture it shows exists; the README
# links to it.
set -uo pipefail
src=$1
doc=$src/docs/filters.md
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
for name in RotBlur_L RotBlur_S RadBlur RotHardBlur Whirlpool RadHardBlur DirHardBlur; do
  section=$(awk -v h="## $name" '$0 == h {on = 1; next} /^## / {on = 0} on' "$doc")
  [[ -n $section ]] || { fail "filters.md has no section '## $name'"; continue; }
  grep -q "K\.$name(" <<< "$section" || fail "the $name section shows no call K.$name(...)"
  grep -q '!\[.*\](sweep-.*\.png)' <<< "$section" || fail "the $name section shows no sweep picture"
done
while read -r picture; do
  [[ -f $src/docs/$picture ]] || fail "filters.md shows $picture, which is not in docs/"
done < <(grep -o '](sweep-[^)]*\.png)' "$doc" | sed 's/^](//; s/)$//')
grep -q '(docs/filters.md)' "$src/README.md" || fail "README.md does not link docs/filters.md"
[[ $failed == 0 ]] && echo "filters.md: seven sections with calls and pictures"
exit $failed
