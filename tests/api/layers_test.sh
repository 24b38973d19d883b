#!/usr/bin/env bash
# The layers hold: layers_test.sh SOURCE_DIR. Each folder of the tree may
# include from the folders below it only:
#   common/            nothing of the project above it
#   smooth/, remap/    common/ (the two filter families never include each other)
#   api/               the core (common/, smooth/, remap/) and the public header
#   the faces          module/, tools/, plugins/, python/, web/: the public header
#                      <kessrond/kessrond.h> and their own files (the tool also
#                      the Lua face's, whose module it hosts)
# An include of another project folder is a violation; system headers
# (<sys/...>, <vips/...>, <pybind11/...>) are not the project's.
set -uo pipefail
cd "$1" || exit 2
project="common|smooth|remap|api|kessrond|module|tools|plugins|python|web|tests|bench"
declare -A allowed=(
  [common]="common"
  [smooth]="common|smooth"
  [remap]="common|remap"
  [api]="common|smooth|remap|api|kessrond"
  [module]="module|kessrond"
  [tools]="tools|module|kessrond"
  [plugins]="plugins|kessrond"
  [python]="python|kessrond"
  [web]="web|kessrond"
)
failed=0
for folder in "${!allowed[@]}"; do
  [[ -d $folder ]] || continue
  out=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($project)/" "$folder" \
          --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' --include='*.inc' |
        grep -vE "[\"<](${allowed[$folder]})/")
  if [[ -n $out ]]; then
    echo "FAIL: $folder/ may include only from ${allowed[$folder]//|/, }:" >&2
    echo "$out" >&2
    failed=1
  fi
done
[[ $failed == 0 ]] && echo "every folder includes only from the folders below it"
exit $failed
