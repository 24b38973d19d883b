#!/usr/bin/env bash
# The layers hold: layers_test.sh SOURCE_DIR. The shared layer (common/)
# includes nothing from the filters above it (smooth/, remap/) nor from the
# public face (api/); the faces (module/, tools/, plugins/) include nothing from
# common/, smooth/, remap/ or api/, only <kessrond/kessrond.h> and their own.
set -uo pipefail
cd "$1" || exit 2
failed=0
violations() {  # FOLDER PATTERN
  grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)/" "$1" --include='*.h' --include='*.cpp' \
    --include='*.c' --include='*.inc'
}
for rule in "common:smooth|remap|api" "module:common|smooth|remap|api" "tools:common|smooth|remap|api" "plugins:common|smooth|remap|api"; do
  folder=${rule%%:*} pattern=${rule#*:}
  if out=$(violations "$folder" "$pattern"); then
    echo "FAIL: $folder/ includes from ${pattern//|/, }:" >&2
    echo "$out" >&2
    failed=1
  fi
done
[[ $failed == 0 ]] && echo "common/ below the filters; module/, tools/ and plugins/ over the public face only"
exit $failed
