#!/usr/bin/env bash
# The GEGL operations driven as a user drives them, through the gegl tool,
# against the filters' own words:
#   gegl_test.sh PLUGIN_DIR GEGL_CHECK SYSTEM_OPS_DIR WORK_DIR
# GEGL_PATH replaces GEGL's standard folders: the build's plug-in folder
# plus the system's operations (the loaders, savers and crop).
set -euo pipefail
plugin_dir=$1 check=$2 system_dir=$3 work=$4
export GEGL_PATH="$plugin_dir:$system_dir"
# No swap file and no user folder of plug-ins from the machine.
export GEGL_SWAP=RAM XDG_DATA_HOME="$work/xdg"
rm -rf "$work" && mkdir -p "$work"
cd "$work"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# GEGL's own note at exit about buffers it did not free is no finding here.
check() { "$check" "$@" 2> >(grep -v 'GeglBuffers leaked' >&2); }

# 97 x 61: odd sizes, where W/2 and W div 2 differ; the shorter side is 61.
check make in.png 97 61

# The filters read an angle in radians as (degrees * pi) / 180.
radians() { awk -v d="$1" 'BEGIN { printf "%.17g", (d * 3.141592653589793) / 180 }'; }

# One case a line: the operation with its properties | the filter with its
# parameters by their Lua names (the rest at their defaults). A centre of
# c moves the filter's centre by (c - 0.5) times the width or height,
# rounded to whole pixels for Whirlpool; a radius r is r * 61 pixels.
cases=$(cat <<EOF
rot-blur-l | RotBlur_L
rot-blur-l angle=40 center-x=0.75 center-y=0.25 bias=30 step-exponent=1 | RotBlur_L angle=40 offsetX=24.25 offsetY=-15.25 bias=30 stepExponent=1
rot-blur-l angle=25 center-x=3 | RotBlur_L angle=25 offsetX=242.5
rot-blur-s | RotBlur_S
rot-blur-s angle=90 center-x=0.125 bias=-50 step-exponent=2 | RotBlur_S angle=90 offsetX=-36.375 bias=-50 stepExponent=2
rad-blur | RadBlur
rad-blur amount=60 center-y=0.625 zoom-bias=0.5 | RadBlur amount=60 offsetY=7.625 zoomBias=0.5
rad-blur amount=0 | RadBlur amount=0
rot-hard-blur | RotHardBlur
rot-hard-blur angle=30 radius=0.375 center-x=0.5625 count=4 uniformity=0.8 curve=-0.5 balance=0.25 seed=11 | RotHardBlur angle=30 radius=22.875 offsetX=6.0625 count=4 uniformity=0.8 curve=-0.5 balance=0.25 seed=11
rot-hard-blur count=-3 | RotHardBlur count=-3
whirlpool | Whirlpool
whirlpool angle=-200 radius=0.75 center-x=0.6 center-y=0.4 mode=square | Whirlpool angle=-200 radius=45.75 offsetX=10 offsetY=-6 mode=0
whirlpool angle=300 center-x=0.25 mode=fade | Whirlpool angle=300 offsetX=-24 mode=1
rad-hard-blur | RadHardBlur
rad-hard-blur strength=0.4 center-x=0.25 count=5 balance=-0.5 seed=3 | RadHardBlur strength=0.4 offsetX=-24.25 count=5 balance=-0.5 seed=3
dir-hard-blur | DirHardBlur
dir-hard-blur strength=30 segment-width=9 direction=135 curve=0.3 | DirHardBlur strength=30 segmentWidth=9 direction=$(radians 135) curve=0.3
dir-hard-blur segment-width=-7 direction=-40 | DirHardBlur segmentWidth=-7 direction=$(radians -40)
EOF
)

# Each case in a job of its own, four at a time; a failure leaves a file.
run_case() {
  local n=$1 op=$2 filter=$3
  local -a props params
  read -ra props <<<"$op"
  read -ra params <<<"$filter"
  props[0]="kessrond:${props[0]}"
  if ! gegl in.png -o "out$n.png" -- "${props[@]}" >"gegl$n.log" 2>&1; then
    echo "gegl ${props[*]}: $(cat "gegl$n.log")" >"failed$n"
  elif ! check compare in.png "out$n.png" "${params[@]}"; then
    echo "gegl ${props[*]} against ${params[*]}" >"failed$n"
  fi
}
n=0
while IFS='|' read -r op filter; do
  n=$((n + 1))
  (($(jobs -rp | wc -l) < 4)) || wait -n
  run_case "$n" "$op" "$filter" &
done <<<"$cases"
wait
for f in failed*; do [[ -e $f ]] && fail "$(cat "$f")"; done

# The defaults change the picture: the comparisons above are not all of
# unchanged copies (RadBlur with amount 0 is the picture as it is).
for f in rot-blur-l whirlpool dir-hard-blur; do
  line=$(grep -n "^$f |" <<<"$cases" | cut -d: -f1)
  check compare in.png "out$line.png" RadBlur amount=0 2>/dev/null &&
    fail "kessrond:$f with its defaults left the picture as it was"
done

# Regions: a crop after the operation is that part of the whole result,
# though the crop asks for a small part only.
crop_case() {
  local x=$1 y=$2 w=$3 h=$4 op=$5 filter=$6
  local -a props params
  read -ra props <<<"$op"
  read -ra params <<<"$filter"
  props[0]="kessrond:${props[0]}"
  n=$((n + 1))
  gegl in.png -o "crop$n.png" -- "${props[@]}" crop x="$x" y="$y" width="$w" height="$h" \
    >"gegl$n.log" 2>&1 || { fail "gegl ${props[*]} with a crop: $(cat "gegl$n.log")"; return; }
  check compare in.png "crop$n.png" "${params[@]}" --crop "$x" "$y" "$w" "$h" ||
    fail "${props[*]}: the crop $x,$y ${w}x$h is not that part of the whole result"
}
crop_case 10 20 33 17 "rot-blur-s angle=60 center-x=0.875" "RotBlur_S angle=60 offsetX=36.375"
crop_case 60 40 30 21 "whirlpool angle=400 center-x=0.25 center-y=0.75" "Whirlpool angle=400 offsetX=-24 offsetY=15"
crop_case 0 0 8 61 "rad-hard-blur strength=0.6 count=3" "RadHardBlur strength=0.6 count=3"

# The operations and their properties, as GIMP reads them.
check list >ops.txt
want_ops="kessrond:dir-hard-blur kessrond:rad-blur kessrond:rad-hard-blur kessrond:rot-blur-l kessrond:rot-blur-s kessrond:rot-hard-blur kessrond:whirlpool"
got_ops=$(gegl --list-all | grep '^kessrond:' | sort | tr '\n' ' ' | sed 's/ $//')
[[ $got_ops == "$want_ops" ]] || fail "gegl --list-all lists '$got_ops'"
properties() { awk -v op="$1" '/^kessrond:/ { on = ($1 == op) } on && /^  / { printf "%s ", $1 }' ops.txt; }
expect_properties() {
  local got
  got=$(properties "kessrond:$1")
  [[ $got == "$2 " ]] || fail "kessrond:$1 has the properties '$got', not '$2'"
}
expect_properties rot-blur-l "angle center-x center-y bias step-exponent keep-opaque"
expect_properties rot-blur-s "angle center-x center-y bias step-exponent keep-opaque"
expect_properties rad-blur "amount center-x center-y zoom-bias keep-opaque"
expect_properties rot-hard-blur "angle radius center-x center-y count uniformity curve balance seed keep-opaque"
expect_properties whirlpool "angle radius center-x center-y mode keep-opaque"
expect_properties rad-hard-blur "strength center-x center-y count uniformity curve balance seed keep-opaque"
expect_properties dir-hard-blur "strength segment-width direction uniformity curve balance seed keep-opaque"
# GIMP offers to pick a centre on the canvas for an x property followed by
# a y property with these keys; angles are degrees; the mode is a choice.
centres=$(grep -c 'center-x .*unit=relative-coordinate axis=x' ops.txt || true)
[[ $centres == 6 ]] || fail "$centres operations have a centre GIMP can pick, not 6"
grep -A1 'center-x ' ops.txt | grep -v 'center-x \|^--' | grep -vq 'center-y .*unit=relative-coordinate axis=y' &&
  fail "a centre-x is not followed by its centre-y"
[[ $(grep -c '^  angle .*unit=degree' ops.txt) == 4 ]] || fail "the four angles are not in degrees"
grep -q '^  direction .*unit=degree direction=cw' ops.txt || fail "DirHardBlur's direction is not in degrees"
grep -q '^  mode "Mode" enum default=fade values=square,fade' ops.txt || fail "Whirlpool's mode is not a choice"
gegl --info kessrond:rot-hard-blur | grep -q '^title  *Kessrond RotHardBlur' || fail "gegl --info has no title"
[[ $(grep -c '^  keep-opaque "Keep opaque" boolean default=false' ops.txt) == 7 ]] ||
  fail "not every operation has keep-opaque, off by default"

# keep-opaque: one opaque colour stays opaque through every operation (the
# multi-pass blurs lose alpha without it), the colours the filters' own.
check make flat.png 97 61 flat
while IFS='|' read -r op filter; do
  n=$((n + 1))
  read -ra props <<<"$op"
  read -ra params <<<"$filter"
  props[0]="kessrond:${props[0]}"
  gegl flat.png -o "kept$n.png" -- "${props[@]}" keep-opaque=true >"gegl$n.log" 2>&1 ||
    { fail "gegl ${props[*]} keep-opaque=true: $(cat "gegl$n.log")"; continue; }
  check compare flat.png "kept$n.png" "${params[@]}" --keep-opaque ||
    fail "${props[*]} keep-opaque=true is not the filter's words made opaque"
done <<EOF
rot-blur-s angle=360 | RotBlur_S angle=360
rot-blur-l angle=200 | RotBlur_L angle=200
rad-blur amount=100 | RadBlur amount=100
whirlpool angle=300 | Whirlpool angle=300
EOF
gegl flat.png -o plain.png -- kessrond:rot-blur-s angle=360 >/dev/null 2>&1
check compare flat.png plain.png RotBlur_S angle=360 --keep-opaque 2>/dev/null &&
  fail "RotBlur_S at 360 degrees keeps a flat colour opaque without keep-opaque: the case shows nothing"

# Progress: a call of a few tenths of a second on one thread reports to
# GEGL more than its start and its end, rising from 0 to 1. The operation
# leaves no buffer behind in a program that frees its graph (the gegl tool's
# own note at exit comes for GEGL's own gegl:stretch-contrast too).
check make big.png 2000 1500 flat
progress=$(OMP_NUM_THREADS=1 "$check" process big.png kessrond:rot-blur-s angle=360 2>process.log)
[[ $progress =~ ^progress\ ([0-9]+)\ reports,\ from\ 0\ to\ 1,\ rising$ && ${BASH_REMATCH[1]} -ge 3 ]] ||
  fail "kessrond:rot-blur-s reported '$progress'"
grep -q 'leaked' process.log && fail "kessrond:rot-blur-s left a buffer: $(cat process.log)"

if ((failures)); then
  echo "$failures failed (files in $work)" >&2
  exit 1
fi
echo "$n gegl runs, 7 operations listed: every result the filters' words"
