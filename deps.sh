#!/usr/bin/env bash
# Installs the Debian packages a job needs, quietly and only when missing.
#   ./deps.sh base      compilers, CMake, Lua 5.1, LuaJIT, GoogleTest, Google Benchmark, stb
#   ./deps.sh GROUP ... several groups at once
set -euo pipefail

declare -A GROUPS_=(
  [base]="build-essential cmake pkg-config lua5.1 liblua5.1-0-dev luajit libluajit-5.1-dev libgtest-dev libbenchmark-dev libstb-dev"
)

wanted=()
for group in "${@:-base}"; do
  [[ -n "${GROUPS_[$group]+x}" ]] || { echo "deps.sh: unknown group '$group'" >&2; exit 2; }
  for pkg in ${GROUPS_[$group]}; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || wanted+=("$pkg")
  done
done
[[ ${#wanted[@]} -eq 0 ]] && exit 0

SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
echo "installing: ${wanted[*]}" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${wanted[@]}" >/dev/null
