#!/usr/bin/env bash
# Installs the Debian packages a job needs, quietly and only when missing.
#   ./deps.sh base      compilers, CMake, Lua 5.1 to 5.4 and LuaJIT (interpreters and
#                       headers), GoogleTest, Google Benchmark, stb, libvips (the
#                       tool's image files), ffmpeg (kessrond video decodes and
#                       encodes with it)
#   ./deps.sh windows   MinGW-w64 cross compilers, wine (32- and 64-bit), dpkg-dev
#                       (also enables the i386 architecture and source indexes)
#   ./deps.sh install   luarocks, with what it needs to build the rock for Lua 5.1 and 5.4
#   ./deps.sh robust    clang with libFuzzer and sanitizer runtimes, valgrind
#   ./deps.sh peers     the image tools bench/compare_peers.sh and bench/tool_io.sh time against
#   ./deps.sh docs      vips, which shrinks the pictures of docs/filters.md
#   ./deps.sh python    the Python module's build (pybind11, Python headers, numpy,
#                       setuptools, wheel, venv, pip) and its tests (pytest, Pillow)
#   ./deps.sh gegl      GEGL's headers and the gegl tool: the GEGL plug-in and its tests
#   ./deps.sh frei0r    frei0r.h (the plug-ins build against it) and the hosts the
#                       plug-in tests drive: melt (MLT) and gst-launch-1.0 with the
#                       frei0r elements; ffmpeg comes with base
#   ./deps.sh web       emscripten (the workbench page's WebAssembly core), chromium
#                       (its page test, headless) and Node.js
#   ./deps.sh web-npm   npm, for the page test's driver, where the nodejs installed
#                       has none of its own (Debian's)
#   ./deps.sh arm64     the 64-bit ARM cross build and its tests under qemu: the cross
#                       compilers, qemu-user, Debian's arm64 Lua 5.1 and GoogleTest
#                       libraries through multiarch (enables the arm64 architecture),
#                       and Debian's arm64 lua5.1 interpreter unpacked in
#                       /opt/kessrond-arm64 (it cannot be installed beside the host's)
#   ./deps.sh GROUP ... several groups at once
set -euo pipefail

declare -A GROUPS_=(
  [base]="build-essential cmake pkg-config lua5.1 liblua5.1-0-dev luajit libluajit-5.1-dev lua5.2 liblua5.2-dev lua5.3 liblua5.3-dev lua5.4 liblua5.4-dev libgtest-dev libbenchmark-dev libstb-dev libvips-dev libjpeg-dev ffmpeg"
  [install]="luarocks build-essential cmake lua5.1 liblua5.1-0-dev lua5.4 liblua5.4-dev"
  [robust]="clang libclang-rt-14-dev valgrind"
  [windows]="cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 dpkg-dev xz-utils"
  [peers]="imagemagick graphicsmagick gegl gmic libvips-tools"
  [docs]="libvips-tools"
  [python]="pybind11-dev python3-dev python3-numpy python3-setuptools python3-wheel python3-venv python3-pip python3-pytest python3-pil"
  [gegl]="pkg-config libgegl-dev gegl"
  [frei0r]="frei0r-plugins-dev melt gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad"
  [web]="emscripten chromium nodejs"
  [web-npm]="npm"
  [arm64]="cmake make g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64 liblua5.1-0-dev:arm64 libgtest-dev:arm64"
)

wanted=()
for group in "${@:-base}"; do
  [[ -n "${GROUPS_[$group]+x}" ]] || { echo "deps.sh: unknown group '$group'" >&2; exit 2; }
  for pkg in ${GROUPS_[$group]}; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || wanted+=("$pkg")
  done
done

# windows: the 32-bit wine is an i386 package, and the Windows Lua is built
# from Debian's source package, so the archive's source indexes are enabled.
refresh=""
if [[ " ${*:-base} " == *" windows "* ]]; then
  root=""
  [[ $(id -u) -eq 0 ]] || root="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $root dpkg --add-architecture i386
    refresh=1
  fi
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $root tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $root tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    fi
    refresh=1
  fi
  apt-cache showsrc lua5.1 2>/dev/null | grep -q '^Package:' || refresh=1
fi

# arm64: Debian's arm64 packages come from the same archive once dpkg
# knows the architecture (the host's own and the i386 one stay as they are).
arm64_lua=/opt/kessrond-arm64/usr/bin/lua5.1
if [[ " ${*:-base} " == *" arm64 "* ]]; then
  root=""
  [[ $(id -u) -eq 0 ]] || root="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $root dpkg --add-architecture arm64
    refresh=1
  fi
  [[ -x $arm64_lua ]] || refresh=1
fi

[[ ${#wanted[@]} -eq 0 && -z $refresh ]] && exit 0

SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
[[ ${#wanted[@]} -eq 0 ]] || echo "installing: ${wanted[*]}" >&2
# Another install may hold the package manager's locks (a fresh machine runs
# its own updates at boot): apt waits for dpkg's lock up to ten minutes, and
# an update that finds the package lists locked is tried again for as long.
wait_lock=(-o DPkg::Lock::Timeout=600)
update_indexes() {
  local try out
  for try in $(seq 60); do
    if out=$($SUDO apt-get "${wait_lock[@]}" update -qq 2>&1); then return 0; fi
    grep -qi 'lock' <<<"$out" || { echo "$out" >&2; return 1; }
    echo "deps.sh: the package manager is busy; waiting for it" >&2
    sleep 10
  done
  echo "$out" >&2
  return 1
}
update_indexes
[[ ${#wanted[@]} -eq 0 ]] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${wait_lock[@]}" install -y -qq \
  --no-install-recommends "${wanted[@]}" >/dev/null

# The arm64 lua5.1 interpreter is Multi-Arch: foreign, so installing it
# would remove the host's: its package is unpacked on its own instead, and
# runs under qemu-aarch64 with the arm64 liblua5.1 installed above.
if [[ " ${*:-base} " == *" arm64 "* && ! -x $arm64_lua ]]; then
  download=$(mktemp -d)
  chmod a+rwx "$download"  # apt downloads as its own user
  (cd "$download" && apt-get download -qq lua5.1:arm64)
  $SUDO mkdir -p /opt/kessrond-arm64
  $SUDO dpkg-deb -x "$download"/lua5.1_*_arm64.deb /opt/kessrond-arm64
  rm -rf "$download"
fi
