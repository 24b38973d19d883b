#!/usr/bin/env bash
# The shared library exports the public face alone: exports_test.sh LIB HEADER
# compares the functions it defines (nm -D --defined-only) with every
# KESSROND_API declaration of the header.
set -euo pipefail
lib=$1 header=$2
# (a declaration may break its line after the result type)
declared=$(grep -v '^#' "$header" | tr '\n' ' ' | grep -oE 'KESSROND_API [a-z_0-9 *]+\(' |
           grep -oE '[a-z_0-9]+\($' | tr -d '(' | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWVDBRi]$/ {sub(/@.*/, "", $3); print $3}' | sort -u)
if [[ $declared != "$exported" ]]; then
  echo "FAIL: exported symbols differ from the header's API (< header, > library):" >&2
  diff <(echo "$declared") <(echo "$exported") >&2 || true
  exit 1
fi
echo "$(wc -l <<< "$exported") functions exported, the API exactly"
objdump -p "$lib" | grep -q 'SONAME *libkessrond\.so\.0$' || { echo "FAIL: soname is not libkessrond.so.0" >&2; exit 1; }
