#!/usr/bin/env bash
# kessrond video as a user drives it, one group of cases per call:
#   video_test.sh frames|script|streams|errors|progress
# KESSROND names the tool; ffmpeg and ffprobe must be on PATH.
set -uo pipefail
K=${KESSROND:?set KESSROND to the kessrond executable}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
# Small pictures: one thread per call spares the machine the start-up of
# many; the results do not depend on it.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2} OMP_WAIT_POLICY=passive

passed=0
failed=0
fail() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
pass() { passed=$((passed + 1)); }
check() {
  local what=$1
  shift
  if "$@"; then pass; else fail "$what"; fi
}
ff() { ffmpeg -nostdin -hide_banner -v error -y "$@"; }
# The frames of a video or sequence as raw B, G, R, A bytes.
raw() { ff -i "$1" -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgra "$2"; }
# same_frames A B SIZE: both hold the same words; names the first frame that differs.
same_frames() {
  raw "$1" a.raw && raw "$2" b.raw || return 1
  local at
  at=$(cmp a.raw b.raw 2>&1 | head -1)
  [[ -z $at ]] && return 0
  local byte=${at##*byte } frame_bytes=$3
  byte=${byte%%,*}
  echo "$1 and $2: ${at} (frame $(( (byte - 1) / frame_bytes )))" >&2
  return 1
}
stream_hash() { ff -i "$1" -map "0:$2" -c copy -f streamhash -hash sha256 - | cut -d, -f3; }
probe() { ffprobe -v error -select_streams "$2" -show_entries "$3" -of csv=p=0 "$1"; }

# 50 frames of 320 x 240 with alpha that varies across the picture.
make_sequence() {
  mkdir -p seq
  ff -f lavfi -i testsrc2=s=320x240:r=25 -frames:v 50 \
    -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='96+X/2'" seq/%04d.png
}

# Each filter with ramped parameters over the sequence: every frame equals
# kessrond apply on that input frame with that frame's values, which are
# computed here in doubles the way the ramp defines them.
group_frames() {
  make_sequence
  local line=0 filter args
  while read -r filter args; do
    line=$((line + 1))
    mkdir -p "out$line" "exp$line"
    # shellcheck disable=SC2086
    "$K" video seq/%04d.png "out$line/%04d.png" "$filter" $args 2> err ||
      { fail "$filter $args: $(cat err)"; continue; }
    check "$filter writes 50 frames" test "$(ls "out$line" | wc -l)" = 50
    lua5.1 - "$filter" "$line" $args > calls <<'LUA' || { fail "ramp values"; continue; }
local filter, line = arg[1], arg[2]
local n = 50
for k = 0, n - 1 do
  local out = {}
  for i = 3, #arg do
    local name, a, b = arg[i]:match("^(%w+)=(.-)%.%.(.+)$")
    if name then
      a, b = tonumber(a), tonumber(b)
      out[#out + 1] = ("%s=%.17g"):format(name, a + ((b - a) * k) / (n - 1))
    else
      out[#out + 1] = arg[i]
    end
  end
  print(("apply %s seq/%04d.png exp%s/%04d.png %s"):format(filter, k + 1, line, k + 1, table.concat(out, " ")))
end
LUA
    xargs -P "$(nproc)" -L 1 "$K" < calls || { fail "$filter: kessrond apply failed"; continue; }
    check "$filter frames equal kessrond apply with each frame's values ($args)" \
      same_frames "out$line/%04d.png" "exp$line/%04d.png" $((320 * 240 * 4))
  done <<'TABLE'
RotBlur_L angle=0..30 offsetX=-20..20
RotBlur_S angle=2..25 bias=-50..50 offsetY=10
RotHardBlur angle=0..40 radius=40..120
Whirlpool angle=-180..180 mode=0
RadBlur amount=0..40 zoomBias=-1..1
RadHardBlur strength=0..0.4 seed=3
DirHardBlur strength=0..30 direction=0..3.1416
TABLE
  # The frames PNG decodes to are the module's words, alpha included.
  check "the first filtered frame as the tool reads it" \
    "$K" run "${KESSROND_TEST_DIR:?}/check.lua" out1/0050.png exp1/0050.png -- same
}

group_errors() { :; }

group=${1:?group}
declare -F "group_$group" > /dev/null || { echo "unknown group $group" >&2; exit 2; }
"group_$group"
echo "$group: $passed passed, $failed failed"
[[ $failed == 0 && $passed -gt 0 ]]
