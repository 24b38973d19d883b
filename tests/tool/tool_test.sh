#!/usr/bin/env bash
# The kessrond tool as a user drives it, one group of cases per call:
#   tool_test.sh apply|run|demo|errors|progress|files|install|luarocks
# KESSROND names the tool; install and luarocks also need KESSROND_BUILD_DIR
# and KESSROND_SOURCE_DIR (files uses the latter for demo.sh when set).
set -uo pipefail
K=${KESSROND:?set KESSROND to the kessrond executable}
HERE=${KESSROND_TEST_DIR:-$(cd "$(dirname "$0")" && pwd)}
# shellcheck source=checks.sh
source "$HERE/checks.sh"
# A refused call leaves no new file behind.
snapshot() { ls -A; }
what_changed() { echo "left files: $(diff <(echo "$1") <(echo "$2") | grep '^>')"; }
same() { "$K" run "$HERE/check.lua" "$1" "$2" -- same; }
differ() { "$K" run "$HERE/check.lua" "$1" "$2" -- differ; }
size_is() { "$K" run "$HERE/check.lua" "$1" -- size "$2" "$3"; }
quiet() { [[ ! -s "$1" ]] || { echo "unexpected stderr: $(cat "$1")" >&2; false; }; }

# Fixtures: the bundled sample as PNG and JPEG, and a 2 x 2 PNG with known
# words (written by a script, checked against a hand-made PNG in group run).
make_fixtures() {
  "$K" sample sample.png && "$K" sample sample.jpg 2> /dev/null || { echo "cannot write fixtures" >&2; exit 1; }
  printf 'local m = host.new(2, 2)\nm:set(0, 0, 0x80102030) m:set(1, 0, 0x11223344)\n%s\n%s\n' \
    'm:set(0, 1, 0xff00ff00) m:set(1, 1, 0x00ffffff)' 'host.save(m, "words.png")' > words.lua
  "$K" run words.lua || { echo "cannot write words.png" >&2; exit 1; }
}
# Each function of the signature table, in registration order, with the
# names of its arguments after the image size.
SIGNATURES=$(sed -n 's/^ *{"\([A-Za-z_]*\)", ResultKind::[A-Za-z]*, "[A-Za-z]*", "\(.*\)"},$/\1 \2/p' \
  "$HERE/../../api/signatures.h" | sed 's/ [A-Za-z]*:pixels//g; s/ width:integer height:integer//; s/:[a-z]*//g')
mapfile -t FILTERS < <(cut -d' ' -f1 <<< "$SIGNATURES")
[[ ${#FILTERS[@]} -gt 0 ]] || { echo "no signatures read" >&2; exit 1; }

group_apply() {
  make_fixtures
  # Every filter on a PNG and on a JPEG: the result has the input's size,
  # is not the input, and nothing is said on success.
  local f
  for f in "${FILTERS[@]}"; do
    "$K" apply "$f" sample.png "png-$f.png" 2> err
    check "$f on a PNG" test -s "png-$f.png"
    check "$f on a PNG is quiet" quiet err
    check "$f changes the PNG" differ sample.png "png-$f.png"
    "$K" apply "$f" sample.jpg "jpg-$f.png"
    check "$f on a JPEG has its size" size_is "jpg-$f.png" 640 480
    check "$f changes the JPEG" differ sample.jpg "jpg-$f.png"
  done
  # An amount of 0 is the filters' early out: the in-place filter leaves
  # the image and a two-buffer filter returns the source, which is saved.
  "$K" apply RotBlur_L sample.png zero-inplace.png angle=0
  check "angle 0 leaves the image" same sample.png zero-inplace.png
  "$K" apply DirHardBlur sample.png zero-source.png strength=0
  check "strength 0 saves the source" same sample.png zero-source.png
  # Parameters reach the module: a different value, a different picture.
  "$K" apply Whirlpool sample.png w1.png angle=90 && "$K" apply Whirlpool sample.png w2.png angle=-90
  check "angle reaches Whirlpool" differ w1.png w2.png
  # Names ignore case; the extension chooses the written format, and the
  # lossless ones keep every word.
  "$K" apply whirlpool sample.png W.WEBP angle=90 --quality 100 && "$K" apply Whirlpool sample.png w.tif angle=90
  check "a .WEBP output is a WebP" test "$(head -c 12 W.WEBP | tail -c 4)" = WEBP
  check "a .tif output is a TIFF" test "$(head -c 2 w.tif)" = II
  check "TIFF holds the PNG's pixels" same w.tif w1.png
  # Help describes every parameter, in the module's order, with its default.
  local help name params
  while read -r name params; do
    help=$("$K" apply "$name" --help)
    check "$name --help describes $params" test "$(sed -n 's/^  \([A-Za-z]*\)  *[^ ].*\[.*/\1/p' <<< "$help" | xargs)" = "$params"
    [[ $name != RotHardBlur ]] || check "help shows a default" grep -q 'half the shorter side' <<< "$help"
  done <<< "$SIGNATURES"
  check "kessrond --help lists the commands" bash -c "'$K' --help | grep -q 'demo \[IMAGE\]'"
  local c
  for c in apply run video demo sweep sample filters; do
    check "kessrond $c --help: exit 0 and a text" bash -c "'$K' $c --help > help.txt 2> err && [[ -s help.txt && ! -s err ]]"
  done
  # Whirlpool's mode by its name, as the other faces take it.
  "$K" apply Whirlpool sample.png fade.png mode=FADE && "$K" apply Whirlpool sample.png one.png mode=1
  check "mode=fade is mode=1" same fade.png one.png
  "$K" apply Whirlpool sample.png square.png mode=square
  check "mode=square is not mode=1" differ square.png one.png
  # --keep-opaque: an opaque input comes back opaque (written as RGB, no
  # alpha); without it the blur's truncation leaves alpha 254 in places.
  # Input with transparency comes back as the filter computes it.
  printf 'host.save(host.new(64, 48, 0xffff8000), "orange.png")\n' > orange.lua && "$K" run orange.lua
  local f
  for f in RadBlur RotBlur_S; do
    "$K" apply "$f" orange.png "drift-$f.png" && "$K" apply "$f" orange.png "kept-$f.png" --keep-opaque
    check "$f loses alpha on a flat opaque picture" test "$(od -An -tu1 -j25 -N1 "drift-$f.png" | tr -d ' ')" = 6
    check "$f --keep-opaque keeps it opaque" test "$(od -An -tu1 -j25 -N1 "kept-$f.png" | tr -d ' ')" = 2
  done
  "$K" apply RotBlur_S sample.png sample-kept.png --keep-opaque && "$K" apply RotBlur_S sample.png sample-plain.png
  check "--keep-opaque leaves a picture with transparency as computed" same sample-kept.png sample-plain.png
}

group_run() {
  make_fixtures
  # A script blurs the full-userdata image in place and saves it; the same
  # call through apply (light userdata) gives the same pixels.
  cat > blur.lua <<'LUA'
local img = ...
local K = require "Kessrond"
assert(img == host.images[1] and img.width == 640 and img.height == 480)
assert(type(img.pixels) == "userdata" and host.image(img.pixels) == img)
local r = K.RotBlur_S(img, img.width, img.height, 20, 15, -10, 0, 0)
assert(r == 0, "the in-place result is the last argument")
host.save(img, host.args[1])
LUA
  "$K" run blur.lua sample.png -- blurred.png 2> err
  check "the script saves the blurred image" test -s blurred.png
  check "run is quiet" quiet err
  check "the script blurred it" differ sample.png blurred.png
  "$K" apply RotBlur_S sample.png applied.png angle=20 offsetX=15 offsetY=-10 bias=0 stepExponent=0
  check "run and apply agree" same blurred.png applied.png
  # A two-buffer filter into an image the script allocated; the returned
  # address names the destination (or, for amount 0, the source).
  cat > twobuf.lua <<'LUA'
local img = ...
local K = require "Kessrond"
local dst = host.new(img.width, img.height)
local r = K.DirHardBlur(img.pixels, dst, img.width, img.height, 36, 14, 0.35, 0.35, 0.6, 0, 7)
assert(host.image(r) == dst, "the result is the destination")
host.save(r, "dir.png")
assert(host.image(K.DirHardBlur(img, dst, img.width, img.height, 0)) == img)
LUA
  "$K" run twobuf.lua sample.png
  "$K" apply DirHardBlur sample.png dir-applied.png strength=36 segmentWidth=14 direction=0.35 \
    uniformity=0.35 curve=0.6 balance=0 seed=7
  check "a returned address is saved" same dir.png dir-applied.png
  # Pixel words: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7, the
  # same after a PNG round trip.
  # A 1 x 1 RGB PNG made by hand: red 0x10, green 0x20, blue 0x30.
  printf '\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xde' > word.png
  printf '\0\0\0\x0cIDAT\x78\x9c\x63\x10\x50\x30\0\0\0\xa4\0\x61\x34\x66\x7d\x72\0\0\0\0IEND\xae\x42\x60\x82' >> word.png
  check "PNG word" "$K" run "$HERE/check.lua" word.png -- words ff102030
  check "script-made words" "$K" run "$HERE/check.lua" words.png -- words 80102030 11223344 ff00ff00 00ffffff
  cat > roundtrip.lua <<'LUA'
local img = host.load(host.args[1])
host.save(img, "words.png")
local made = host.new(3, 1, 0x7f0a0b0c)
made:set(2, 0, 0x01020304)
assert(made:get(0, 0) == 0x7f0a0b0c and #made == 3)
host.save(made, "made.png")
LUA
  "$K" run roundtrip.lua -- words.png
  check "PNG keeps the words" "$K" run "$HERE/check.lua" words.png -- words 80102030 11223344 ff00ff00 00ffffff
  check "host.new and set" "$K" run "$HERE/check.lua" made.png -- words 7f0a0b0c 7f0a0b0c 01020304
}

group_demo() {
  make_fixtures
  "$K" demo --out d > list 2> err
  check "demo is quiet on stderr" quiet err
  local f
  for f in original "${FILTERS[@]}"; do
    check "demo wrote $f" size_is "d/$f.png" 640 480
    check "demo lists $f" grep -qx "wrote d/$f.png" list
  done
  # Eight cells of 320 pixels in four columns with 12-pixel margins.
  check "gallery" "$K" run "$HERE/check.lua" d/gallery.png -- words ff1e2127
  check "gallery width" bash -c "'$K' run '$HERE/check.lua' d/gallery.png -- size 1340 0 2>&1 | grep -q 'is 1340 x'"
  check "original is the sample" same d/original.png sample.png
  # A given image, other thumbnails.
  "$K" demo words.png --out d2 --thumb 16 > /dev/null
  check "demo on an image keeps it as the original" same d2/original.png words.png
  check "small gallery" "$K" run "$HERE/check.lua" d2/gallery.png -- words ff1e2127
}

group_sweep() {
  # A small opaque picture: thumbnails are never enlarged, so at its own
  # width each picture in the sheet is the filter's result word for word.
  cat > make.lua <<'LUA'
local img = host.new(24, 16)
for y = 0, 15 do
  for x = 0, 23 do img:set(x, y, 0xff000050 + x * 10 * 65536 + y * 15 * 256) end
end
host.save(img, "small.png")
LUA
  "$K" run make.lua
  "$K" sweep Whirlpool small.png angle=0,90 mode=0,1 radius=6 --thumb 24 --out s.png > list 2> err
  check "sweep is quiet on stderr" quiet err
  check "sweep says what it wrote" grep -qx "wrote s.png" list
  "$K" apply Whirlpool small.png a90.png angle=90 radius=6
  "$K" apply Whirlpool small.png m0.png mode=0 radius=6
  "$K" apply Whirlpool small.png m1.png mode=1 radius=6
  local p
  for p in small a90 m0 m1; do
    check "the sheet holds the picture of $p" "$K" run "$HERE/check.lua" s.png "$p.png" -- contains
  done
  "$K" apply Whirlpool small.png a140.png angle=140 radius=7
  check "a picture that is not swept is not in it" bash -c "! '$K' run '$HERE/check.lua' s.png a140.png -- contains 2> /dev/null"
  # The bundled sample, default thumbnails and file name.
  "$K" sweep RotBlur_L angle=10,30 > /dev/null
  check "sweep-FILTER.png by default" test -s sweep-RotBlur_L.png
  "$K" sweep RotBlur_L angle=10,30 --thumb 16 --out - > piped 2> err
  check "sweep to standard output writes only the picture" bash -c "head -c 8 piped | grep -q PNG && [[ ! -s err ]]"
  check "help lists sweep" bash -c "'$K' --help | grep -q 'sweep FILTER'"
  check "sweep FILTER --help names the parameters" bash -c "'$K' sweep RadBlur --help | grep -q '^  zoomBias '"

  # Bad input is refused as apply refuses it: one line, no file.
  mkdir case && cd case || return
  "$K" sample sample.png
  mkdir adir.png
  local s=(sweep RotBlur_L)
  expect_error 2 "unknown filter 'Blur' (filters: RotBlur_L," "$K" sweep Blur angle=1,2
  expect_error 2 "usage: kessrond sweep FILTER" "$K" sweep
  expect_error 2 "RotBlur_L has no parameter 'angel'" "$K" "${s[@]}" angel=1,2
  expect_error 2 "parameter angle: 'x' is not a number" "$K" "${s[@]}" angle=1,x
  expect_error 2 "parameter angle: '' is not a number" "$K" "${s[@]}" angle=1,,3
  expect_error 2 "parameter angle: '' is not a number" "$K" "${s[@]}" angle=1,2,
  expect_error 2 "give at least one parameter two or more values" "$K" "${s[@]}" angle=30
  expect_error 2 "parameter angle is given more than once" "$K" "${s[@]}" angle=1,2 Angle=3
  expect_error 2 "at most 8 values" "$K" "${s[@]}" angle=1,2,3,4,5,6,7,8,9
  expect_error 2 "--thumb: 'big' is not a width" "$K" "${s[@]}" angle=1,2 --thumb big
  expect_error 2 "--out needs a value" "$K" "${s[@]}" angle=1,2 --out
  expect_error 2 "unknown option '--size'" "$K" "${s[@]}" angle=1,2 --size 3
  expect_error 2 "one image at most" "$K" "${s[@]}" sample.png sample.png angle=1,2
  expect_error 1 "cannot read 'missing.png'" "$K" "${s[@]}" missing.png angle=1,2
  expect_error 1 "cannot write 'nodir/s.png'" "$K" "${s[@]}" sample.png angle=1,2 --out nodir/s.png
  expect_error 1 "cannot write 'adir.png'" "$K" "${s[@]}" sample.png angle=1,2 --out adir.png
  expect_error 2 "no extension to tell the format" "$K" "${s[@]}" angle=1,2 --out sheet
  expect_error 2 "did you mean 'Whirlpool'" "$K" sweep Whirlpol angle=1,2
}

group_errors() {
  mkdir case && cd case || return
  make_fixtures
  mkdir adir
  echo "just text" > notes.txt
  head -c 300 sample.png > cut.png
  # PNG headers alone: 40000 x 20000 grey (passes the decoder's own size
  # check, not ours), 46341 x 46341 RGBA (refused by the decoder).
  png_header() { printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR'; printf "$1"; printf '\x08%b\x00\x00\x00\x00\x00\x00\x00' "$2"; }
  png_header '\x00\x00\x9c\x40\x00\x00\x4e\x20' '\x00' > wide.png
  png_header '\x00\x00\xb5\x05\x00\x00\xb5\x05' '\x06' > huge.png
  png_header '\x00\x00\x80\x00\x00\x00\x40\x00' '\x00' > edge.png  # 32768 x 16384: exactly 2^31 bytes
  local rm=(apply RotBlur_L)
  expect_error 1 "cannot read 'missing.png': No such file or directory" "$K" "${rm[@]}" missing.png o.png
  expect_error 1 "cannot read 'adir': it is a directory" "$K" "${rm[@]}" adir o.png
  expect_error 1 "'notes.txt' is not an image of a known format; kessrond reads PNG, JPEG, WebP, TIFF and GIF" "$K" "${rm[@]}" notes.txt o.png
  expect_error 1 "cannot decode 'cut.png'" "$K" "${rm[@]}" cut.png o.png
  expect_error 1 "'wide.png' is 40000 x 20000 pixels: too large" "$K" "${rm[@]}" wide.png o.png
  expect_error 1 "'edge.png' is 32768 x 16384 pixels: too large" "$K" "${rm[@]}" edge.png o.png
  expect_error 1 "'huge.png' is 46341 x 46341 pixels: too large" "$K" apply Whirlpool huge.png o.png
  expect_error 2 "unknown filter 'Blur' (filters: RotBlur_L," "$K" apply Blur sample.png o.png
  expect_error 2 "RotBlur_L has no parameter 'angel'" "$K" "${rm[@]}" sample.png o.png angel=3
  expect_error 2 "parameter angle: '12deg' is not a number" "$K" "${rm[@]}" sample.png o.png angle=12deg
  expect_error 2 "parameter seed: '' is not a number" "$K" apply DirHardBlur sample.png o.png seed=
  expect_error 2 "'angle' is not a parameter setting" "$K" "${rm[@]}" sample.png o.png angle
  # Values that are not finite numbers would only wipe the picture: refused,
  # by name, as video refuses them; a finite setting that wipes it is said.
  local row
  for row in "Whirlpool angle nan" "DirHardBlur direction nan" "RotBlur_S bias nan" \
             "RadHardBlur strength NaN" "RotBlur_L angle inf" "RadBlur amount -1e999"; do
    set -- $row
    expect_error 2 "parameter $2: '$3' is not a finite number" "$K" apply "$1" sample.png o.png "$2=$3"
  done
  expect_error 2 "parameter angle: 'nan' is not a finite number" "$K" sweep RotBlur_L sample.png angle=1,nan
  "$K" apply DirHardBlur sample.png wiped.png strength=1e12 2> err
  check "a wiped result is said" one_line err "note: the result is entirely transparent"
  "$K" apply RotBlur_S wiped.png still.png 2> err
  check "... but not when the input was so already" quiet err
  printf 'host.save(host.new(64, 48, 0xffff8000), "orange.png")\n' > orange.lua && "$K" run orange.lua
  "$K" apply RadBlur orange.png orange2.png 2> err
  check "... nor for a flat input that a blur leaves flat (alpha 254 in places)" quiet err
  expect_error 2 "parameter angle is given more than once" "$K" "${rm[@]}" sample.png o.png angle=30 angle=40
  expect_error 2 "parameter mode: 'fad' is not a number or a name: square (0), fade (1)" "$K" apply Whirlpool sample.png o.png mode=fad
  expect_error 1 "cannot write 'nodir/o.png'" "$K" "${rm[@]}" sample.png nodir/o.png
  expect_error 2 "unknown command 'blur'" "$K" blur
  # Scripts: errors name the script and line, with the stack traceback for
  # an error in the script's code; nothing half-written stays.
  printf 'local img = ...\nerror("boom")\nhost.save(img, "never.png")\n' > boom.lua
  printf 'local x = = 1\n' > syntax.lua
  printf 'host.save(host.new(50000, 50000), "big.png")\n' > big.lua
  printf 'host.save({}, "t.png")\n' > notimage.lua
  printf 'host.save(host.new(2, 2), "nodir/t.png")\n' > badsave.lua
  expect_traceback "kessrond: boom.lua:2: boom" "$K" run boom.lua sample.png
  check "the traceback names the line" grep -qxF "$(printf '\tboom.lua:2: in main chunk')" ../err
  expect_error 1 "syntax.lua:1:" "$K" run syntax.lua
  expect_error 1 "cannot open missing.lua" "$K" run missing.lua
  expect_error 1 "cannot read 'missing.png'" "$K" run boom.lua sample.png missing.png
  expect_traceback "big.lua:1: host.new: 50000 x 50000 pixels is too large" "$K" run big.lua
  expect_traceback "host.save: argument 1 is not an image of this host" "$K" run notimage.lua
  expect_traceback "badsave.lua:1: cannot write 'nodir/t.png'" "$K" run badsave.lua
  expect_error 1 "cannot read 'missing.png'" "$K" demo missing.png --out newdir
  # The module is built into the tool, over the library it links: a copy
  # of the tool alone, with no Kessrond.so anywhere, filters, and the
  # process holds one copy of the parallel loops.
  mkdir lonely && cp "$K" lonely/kessrond
  check "the tool needs no module file" env LUA_CPATH="/nothing/?.so" lonely/kessrond apply RotBlur_L sample.png o.png
  check "... and filters" differ sample.png o.png
  check "one copy of the parallel loops in the tool" \
    test "$(nm -C "$K" | grep -c 'kessrond::RunPhases(kessrond::PhaseWork const&)$')" = 1
}

group_progress() {
  # A 2100 x 2000 image is large enough to show progress at once.
  printf 'host.save(host.new(2100, 2000, 0xff336699), "big.png")\n' > make.lua
  "$K" run make.lua
  "$K" apply RotBlur_L big.png o1.png 2> err
  check "no progress when stderr is not a terminal" quiet err
  script -qec "'$K' apply RotBlur_L big.png o2.png" /dev/null < /dev/null > tty.txt
  check "progress on a terminal" grep -q "kessrond: RotBlur_L on big.png, [0-9]* passes" tty.txt
  check "saving shows a percentage" grep -qE "kessrond: saving o2.png [0-9]+%" tty.txt
  check "a terminal gets a last line saying what was written" grep -q "kessrond: wrote o2.png, 2100 x 2000 PNG" tty.txt
  check "the terminal run wrote its file" same o1.png o2.png
  # A long call shows its percentage and stops at the first SIGINT: the
  # tool says so, ends by the signal before the call is done, and leaves no
  # file. The tool runs on a terminal (a transcript flushed as it goes);
  # the signal comes once a percentage inside the call is shown.
  printf 'host.save(host.new(4000, 4000, 0xff336699), "long.png")\n' > long.lua && "$K" run long.lua
  cp big.png old.png
  OMP_NUM_THREADS=1 script -qfec "echo \$\$ > pid; exec perl -e '\$SIG{INT} = \"DEFAULT\"; exec @ARGV' '$K' apply RotBlur_S long.png old.png angle=360" \
    typescript < /dev/null > /dev/null &
  local i
  for i in $(seq 300); do grep -qaE 'passes [0-9]+%' typescript 2> /dev/null && break; sleep 0.05; done
  kill -INT "$(cat pid)"
  wait
  tr '\r' '\n' < typescript > shown.txt
  check "a call's percentage is shown" grep -qE "kessrond: RotBlur_S on long.png, [0-9]+ passes [0-9]+%" shown.txt
  check "SIGINT during the call: said" grep -q "kessrond: interrupted$" shown.txt
  check "... before the call was done" test "$(grep -oE 'passes [0-9]+%' shown.txt | tail -1 | tr -dc 0-9 | tail -c 3)" -lt 50
  check "... no temporary file left" bash -c "! compgen -G '.old.png.tmp-*'"
  check "... the old file kept" cmp -s old.png big.png
}

# --- Image files: every way a file is read and written -----------------------
# One function per kind of file handling; FILE_CASES lists them. Each runs
# in a directory of its own with the fixtures.

magic() {  # the format a file's first bytes say
  local head
  head=$(od -An -tx1 -N12 "$1" | tr -d ' \n')
  case $head in
    89504e47*) echo PNG ;; ffd8ff*) echo JPEG ;; 52494646????????57454250) echo WEBP ;;
    49492a00*|4d4d002a*) echo TIFF ;; *) echo "?$head" ;;
  esac
}
png_width() { od -An -tu1 -j16 -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'; }
png_colour_type() { od -An -tu1 -j25 -N1 "$1" | tr -d ' '; }
has_bytes() { grep -qaF -- "$2" "$1"; }
# warns FILE TEXT: FILE holds one line, a warning or note that contains TEXT.
one_line() { [[ $(wc -l < "$1") == 1 ]] && grep -qF -- "$2" "$1" || { echo "stderr: $(cat "$1")" >&2; false; }; }

# Writing never harms what the name points at: devices stay devices, a
# FIFO and /dev/stdout are written in place.
case_devices() {
  "$K" apply RadBlur sample.png /dev/null 2> err
  check "a device is written in place (exit 0)" test $? = 0
  check "/dev/null stays a device" test -c /dev/null
  expect_error 1 "cannot write '/dev/full'" "$K" apply RadBlur sample.png /dev/full
  check "/dev/full stays a device" test -c /dev/full
  "$K" apply RadBlur sample.png /dev/stdout > stdout.png
  check "/dev/stdout into a file" test "$(magic stdout.png)" = PNG
  check "/dev/stdout into a pipe" test "$("$K" apply RadBlur sample.png /dev/stdout | head -c 4 | od -An -tx1 | tr -d ' ')" = 89504e47
  mkfifo fifo
  cat fifo > from-fifo.png &
  "$K" apply RadBlur sample.png fifo
  wait
  check "a FIFO is written through" cmp -s from-fifo.png stdout.png
  check "the FIFO stays a FIFO" test -p fifo
}

# Links: a symbolic link is written through to its target; a file with
# several names is rewritten in place, so every name sees the new picture;
# mode and owner are kept.
case_links() {
  "$K" apply Whirlpool sample.png direct.png
  mkdir real && cp sample.png real/t.png && ln -s real/t.png link.png && ln -s real/new.png dangling.png
  "$K" apply Whirlpool sample.png link.png && "$K" apply Whirlpool sample.png dangling.png
  check "the link stays a link" test -L link.png
  check "the link's target holds the result" cmp -s real/t.png direct.png
  check "a dangling link creates its target" cmp -s real/new.png direct.png
  cp sample.png h1.png && ln h1.png h2.png
  local inode
  inode=$(stat -c %i h1.png)
  "$K" apply Whirlpool sample.png h1.png
  check "a hard-linked file keeps its inode" test "$(stat -c %i h1.png)" = "$inode"
  check "every name of it sees the result" cmp -s h2.png direct.png
  cp sample.png private.png && chmod 640 private.png
  "$K" apply Whirlpool sample.png private.png
  check "a 0640 file stays 0640" test "$(stat -c %a private.png)" = 640
  (umask 027 && "$K" apply Whirlpool sample.png new.png)
  check "a new file follows the umask" test "$(stat -c %a new.png)" = 640
  if [[ $(id -u) == 0 ]]; then
    cp sample.png owned.png && chown 1234:2345 owned.png
    "$K" apply Whirlpool sample.png owned.png
    check "the owner is kept" test "$(stat -c %u:%g owned.png)" = 1234:2345
  fi
}

# Formats that are not read are refused by their first bytes, by name,
# whatever the file is called, and at once.
case_refused_formats() {
  printf 'P6\n1 1\n65535\n\x10\x20\x30\x40\x50\x60' > p16.ppm
  printf 'P5\n1 1\n65535\n\x10\x20' > p16.pgm
  printf '#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 400 +X 400\n\x02\x02\x01' > cut-hdr.png
  printf 'BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0' > pic.bmp
  local k=(apply RadBlur)
  expect_error 1 "'p16.ppm' is a Netpbm image; kessrond reads PNG, JPEG, WebP, TIFF and GIF" "$K" "${k[@]}" p16.ppm o.png
  expect_error 1 "'p16.pgm' is a Netpbm image" "$K" "${k[@]}" p16.pgm o.png
  expect_error 1 "'cut-hdr.png' is a Radiance HDR image" timeout 20 "$K" "${k[@]}" cut-hdr.png o.png
  expect_error 1 "'pic.bmp' is a BMP image" "$K" "${k[@]}" pic.bmp o.png
  : > empty.png
  expect_error 1 "'empty.png' is empty, not an image" "$K" "${k[@]}" empty.png o.png
}

# What is read: PNG (16 bits per channel at 8), JPEG, WebP, TIFF, GIF (the
# first frame of an animation, with a note).
case_read_formats() {
  printf '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x10\x02\x00\x00\x00\xc0\xe7\x8f\x9d' > w16.png
  printf '\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\x10\x50\x30\x70\x08\x48\x00\x00\x03\x87\x01\x51\x30\x79\x74\xe6\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82' >> w16.png
  check "16-bit PNG at 8 bits" "$K" run "$HERE/check.lua" w16.png -- words ff103050
  local frame=',\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00'
  printf "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff$frame;" > one.gif
  printf "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff$frame$frame;" > two.gif
  check "a GIF" "$K" run "$HERE/check.lua" one.gif -- words ffff0000
  "$K" apply Whirlpool two.gif first.png 2> err
  check "an animated GIF gives its first frame" "$K" run "$HERE/check.lua" first.png -- words ffff0000
  check "... with a note" grep -qF "'two.gif' holds 2 frames; the first is used" err
  # 32-bit float TIFFs (RGB and grey, 2 x 1) hold 0 to 1 in the picture's
  # own encoding, as other tools show them: scaled and rounded, not taken
  # for linear light; values outside are clipped.
  float_tiff 3 float-rgb.tif 0 0.5 1 0.2 0.4 -0.5
  float_tiff 1 float-grey.tif 0.5 1.5
  check "a float RGB TIFF as other tools show it" "$K" run "$HERE/check.lua" float-rgb.tif -- words ff0080ff ff336600
  check "a float grey TIFF as other tools show it" "$K" run "$HERE/check.lua" float-grey.tif -- words ff808080 ffffffff
  local ext
  for ext in tif webp jpg; do
    "$K" apply Whirlpool sample.png "w.$ext" --quality 100 2> /dev/null
    "$K" apply Whirlpool "w.$ext" "back-$ext.png" angle=0 2> /dev/null
    check "a .$ext file is read back" size_is "back-$ext.png" 640 480
  done
  check "TIFF is lossless" same w.tif back-tif.png
}

# float_tiff SAMPLES_PER_PIXEL OUT VALUE...: a one-row, uncompressed TIFF
# of 32-bit float samples (3: RGB, 1: grey), as many pixels as the values fill.
float_tiff() {
  perl -e 'my ($spp, @v) = @ARGV; my $w = @v / $spp; my $n = 11; my $extra = 8 + 2 + $n * 12 + 4;
    my ($bps, $sf, $img) = $spp == 1 ? (32, 3, $extra) : ($extra, $extra + 6, $extra + 12);
    my $data = pack("f<*", @v);
    my @tags = ([256, 3, 1, $w], [257, 3, 1, 1], [258, 3, $spp, $bps], [259, 3, 1, 1],
      [262, 3, 1, $spp == 3 ? 2 : 1], [273, 4, 1, $img], [277, 3, 1, $spp], [278, 3, 1, 1],
      [279, 4, 1, length $data], [284, 3, 1, 1], [339, 3, $spp, $sf]);
    my $s = "II*\0" . pack("Vv", 8, $n);
    $s .= pack("vvV", @$_[0 .. 2]) . ($_->[1] == 3 && $_->[2] == 1 ? pack("vv", $_->[3], 0) : pack("V", $_->[3])) for @tags;
    $s .= pack("V", 0) . ($spp == 1 ? "" : pack("v*", (32) x 3, (3) x 3)) . $data;
    print $s' "$1" "${@:3}" > "$2"
}

# The output format: the extension, or --format; anything else refused
# before any work, with no file left.
case_write_formats() {
  local name want
  for name in o.png:PNG o.jpg:JPEG o.JPEG:JPEG o.webp:WEBP o.tif:TIFF o.tiff:TIFF; do
    want=${name#*:} name=${name%:*}
    "$K" apply RadBlur sample.png "$name" 2> /dev/null
    check "$name holds $want" test "$(magic "$name")" = "$want"
  done
  "$K" apply RadBlur sample.png named.png --format webp
  check "--format outranks the extension" test "$(magic named.png)" = WEBP
  "$K" apply RadBlur sample.png noext --format tif
  check "--format names a format for a name without one" test "$(magic noext)" = TIFF
  expect_error 2 "cannot write 'o.gif': '.gif' is not a format it writes" "$K" apply RadBlur sample.png o.gif
  expect_error 2 "'.txt' is not a format it writes" "$K" apply RadBlur sample.png o.txt
  expect_error 2 "cannot write 'out': no extension to tell the format" "$K" apply RadBlur sample.png out
  expect_error 2 "--format: 'bmp' is not png, jpg, webp or tif" "$K" apply RadBlur sample.png o.png --format bmp
  expect_error 2 "--quality: '0' is not a whole number from 1 to 100" "$K" apply RadBlur sample.png o.jpg --quality 0
  expect_error 2 "--compression: '10'" "$K" apply RadBlur sample.png o.png --compression 10
  # PNG compression levels give the same pixels; JPEG quality changes size.
  "$K" apply RadBlur sample.png c0.png --compression 0 && "$K" apply RadBlur sample.png c9.png --compression=9
  check "--compression changes the size only" same c0.png c9.png
  check "... and it does change it" test "$(stat -c %s c0.png)" -gt "$(stat -c %s c9.png)"
  "$K" apply RadBlur sample.png q20.jpg --quality 20 2> /dev/null && "$K" apply RadBlur sample.png q95.jpg --quality 95 2> /dev/null
  check "--quality changes a JPEG" test "$(stat -c %s q20.jpg)" -lt "$(stat -c %s q95.jpg)"
  # Opaque pictures are written without alpha; alpha into a JPEG is
  # flattened, with a note.
  "$K" apply RotBlur_S sample.jpg opaque.png angle=0 2> /dev/null
  check "an opaque picture is written as RGB" test "$(png_colour_type opaque.png)" = 2
  "$K" apply RadBlur sample.png flat.jpg amount=0 --background black 2> err
  check "alpha into a JPEG is flattened, with a note" grep -qF "flattened on #000000 (--background)" err
  "$K" apply RadBlur sample.png flat.png amount=0
  check "the PNG keeps that alpha" test "$(png_colour_type flat.png)" = 6
}

# A setting where IN or OUT belongs, or a missing OUT: a usage error that
# touches no file; ./name=value is a file.
case_settings_as_files() {
  cp sample.png keep.png
  expect_error 2 "'amount=30' is a parameter setting where OUT belongs" "$K" apply RadBlur keep.png amount=30
  expect_error 2 "'amount=30' is a parameter setting where IN belongs" "$K" apply RadBlur amount=30 keep.png
  check "the picture after it is untouched" cmp -s keep.png sample.png
  expect_error 2 "missing OUT: usage: kessrond apply RadBlur IN OUT" "$K" apply RadBlur keep.png
  "$K" apply RadBlur keep.png ./amount=30 --format png
  check "./name=value is a file" test "$(magic amount=30)" = PNG
  "$K" apply RadBlur ./amount=30 o.png amount=0 2> /dev/null
  check "... as input too" same o.png amount=30
  # "--" ends the options: names that begin with "--" are files after it.
  cp sample.png ./--in.png
  "$K" apply RadBlur -- --in.png --out.png amount=10
  check "-- ends apply's options" test "$(magic ./--out.png)" = PNG
  "$K" apply -- RadBlur sample.png dashed.png amount=10
  check "... also before FILTER" same dashed.png ./--out.png
  "$K" sweep RadBlur --thumb 16 -- --in.png amount=1,2 > /dev/null
  check "-- ends sweep's options" test -s sweep-RadBlur.png
  "$K" demo --out d --thumb 16 -- --in.png > /dev/null
  check "-- ends demo's options" same d/original.png sample.png
}

# An OUT name as long as the file system takes (255 bytes): the temporary
# name beside it is kept within that too.
case_long_names() {
  local name
  for name in "$(printf 'a%.0s' {1..240}).png" "$(printf 'b%.0s' {1..251}).png"; do
    "$K" apply RadBlur sample.png "$name" amount=10
    check "an OUT of ${#name} bytes" test "$(magic "$name")" = PNG
    "$K" apply RadBlur sample.png "$name" amount=20
    check "... replaced" differ "$name" sample.png
  done
  check "no temporary file left" bash -c "! compgen -G '.*tmp-*'"
}

# A damaged file is refused with the decoder's words, whatever the decoder
# only warned about, wherever in the file: 64 flipped bytes in a JPEG
# (libjpeg fills the rest with grey), a JPEG whose header claims 20000 x
# 20000 pixels in 800 bytes, and damage after the last row.
case_damaged() {
  perl -e 'local $/; $_ = <STDIN>; my $m = int(length($_) / 2);
    substr($_, $m, 64) = substr($_, $m, 64) ^ ("\xff" x 64); print' < sample.jpg > flip.jpg
  printf 'host.save(host.new(16, 16, 0xff808080), "tiny.jpg")\n' > tiny.lua && "$K" run tiny.lua 2> /dev/null
  perl -e 'local $/; $_ = <STDIN>; my $i = index($_, "\xff\xc0");
    substr($_, $i + 5, 4) = pack("nn", 20000, 20000); print' < tiny.jpg > huge.jpg
  # Damage the decoder only warns about, after the last row or in a later
  # chunk: the last IDAT's checksum, stray bytes before the end marker, no
  # end marker.
  perl -e 'local $/; $_ = <STDIN>; my $i = rindex($_, "IDAT"); my $n = unpack("N", substr($_, $i - 4, 4));
    substr($_, $i + 4 + $n, 1) ^= "\xff"; print' < sample.png > crc.png
  perl -e 'local $/; $_ = <STDIN>; substr($_, -2, 0) = "\x11" x 8; print' < sample.jpg > junk.jpg
  perl -e 'local $/; $_ = <STDIN>; print substr($_, 0, -2)' < sample.jpg > noeoi.jpg
  cp sample.png old.png
  local f message
  while IFS='|' read -r f message; do
    expect_error 1 "cannot decode '$f': $message" timeout 20 "$K" apply RotBlur_S "$f" old.png
    expect_error 1 "cannot decode '$f': $message" timeout 20 "$K" apply RotBlur_S "$f" old.png angle=0
    expect_error 1 "cannot decode '$f': $message" timeout 20 "$K" run "$HERE/copy.lua" "$f"
  done <<'ROWS'
flip.jpg|Corrupt JPEG data
huge.jpg|Corrupt JPEG data
crc.png|IDAT: CRC error
junk.jpg|Corrupt JPEG data: 6 extraneous bytes before marker 0xd9
noeoi.jpg|Premature end of JPEG file
ROWS
  check "the old output is untouched" cmp -s old.png sample.png
}

# "-": standard input and output (PNG unless --format says).
case_stdio() {
  "$K" apply Whirlpool sample.png direct.png
  "$K" apply Whirlpool - - < sample.png > piped.png
  check "- in and out" cmp -s piped.png direct.png
  check "standard output gets PNG" test "$(magic piped.png)" = PNG
  "$K" apply Whirlpool - - --format jpg < sample.png > piped.jpg 2> /dev/null
  check "--format for standard output" test "$(magic piped.jpg)" = JPEG
  cat sample.png | "$K" apply Whirlpool - fromPipe.png
  check "a pipe as input" cmp -s fromPipe.png direct.png
  expect_error 1 "'standard input' is empty, not an image" "$K" apply Whirlpool - o.png < /dev/null
}

# EXIF orientation applied on load and reset in the output; the ICC
# profile, EXIF and XMP carried over. The fixture is 16 x 8, red on the
# left and blue on the right, stored with orientation 6 (turn 90 degrees
# clockwise to view), an sRGB profile, an EXIF artist and an XMP title.
case_metadata() {
  local fx=$HERE/fixtures/orient6.jpg
  "$K" apply RadBlur "$fx" up.png amount=0 2> /dev/null
  check "orientation applied: 8 x 16" size_is up.png 8 16
  check "the left (red) is now on top" "$K" run "$HERE/check.lua" up.png -- near 4 2 ffff0000
  check "the right (blue) at the bottom" "$K" run "$HERE/check.lua" up.png -- near 4 13 ff0000ff
  check "stored turned" test "$(png_width up.png)" = 8
  "$K" apply RadBlur "$fx" up.jpg amount=0 2> /dev/null
  check "the orientation is reset (read back as it is)" size_is up.jpg 8 16
  "$K" apply RadBlur "$fx" stored.png amount=0 --no-autorotate 2> /dev/null
  check "--no-autorotate keeps the stored pixels" test "$(png_width stored.png)" = 16
  check "... and the orientation, so viewers still turn it" size_is stored.png 8 16
  # A PNG compresses its XMP: read back through a JPEG.
  "$K" apply RadBlur up.png again.jpg amount=0 2> /dev/null
  local f
  for f in up.jpg again.jpg; do
    check "$f keeps the XMP" has_bytes "$f" kessrond-xmp
    check "$f keeps the EXIF" has_bytes "$f" kessrond-exif
  done
  check "the JPEG keeps the ICC profile" has_bytes up.jpg ICC_PROFILE
  check "the PNG keeps the ICC profile" has_bytes up.png iCCP
  # A call that changes the pixels holds them in memory: the same holds.
  "$K" apply Whirlpool "$fx" twirl.jpg 2> /dev/null
  check "through memory: turned" size_is twirl.jpg 8 16
  check "through memory: EXIF, XMP and ICC kept" bash -c "grep -qaF kessrond-exif twirl.jpg &&
    grep -qaF kessrond-xmp twirl.jpg && grep -qaF ICC_PROFILE twirl.jpg"
  "$K" apply RadBlur "$fx" up.webp amount=0 2> /dev/null
  check "the WebP keeps the ICC profile" has_bytes up.webp ICCP
  check "the WebP keeps the XMP" has_bytes up.webp kessrond-xmp
  check "the WebP keeps the EXIF" has_bytes up.webp kessrond-exif
  check "the PNG keeps the EXIF" has_bytes up.png kessrond-exif
  # TIFF keeps the profile and XMP; the EXIF it cannot hold is said.
  "$K" apply Whirlpool "$fx" up.tif 2> err
  check "TIFF output says it drops the EXIF" one_line err "'up.tif': TIFF output keeps the ICC profile and XMP but not EXIF"
  check "the TIFF keeps the XMP" has_bytes up.tif kessrond-xmp
  check "... and is turned" size_is up.tif 8 16
}

# Every signal that ends the process: the temporary file is removed, the
# old file kept, and the tool ends by that signal. The tool waits on a FIFO
# for its input, with the temporary file made.
case_signals() {
  local sig pid i rc
  for sig in TERM INT QUIT HUP USR1 ALRM; do
    cp sample.png old.png
    mkfifo "in-$sig"
    # A background job ignores SIGINT and SIGQUIT; perl restores them first.
    perl -e '$SIG{INT} = $SIG{QUIT} = "DEFAULT"; exec @ARGV' "$K" apply Whirlpool - old.png < "in-$sig" 2> /dev/null &
    pid=$!
    exec 3> "in-$sig"
    for i in $(seq 100); do compgen -G '.old.png.tmp-*' > /dev/null && break; sleep 0.1; done
    check "SIG$sig: a temporary file while working" compgen -G '.old.png.tmp-*' > /dev/null
    kill -"$sig" "$pid"
    { wait "$pid"; } 2> /dev/null
    rc=$?
    exec 3>&-
    check "SIG$sig: ended by the signal ($rc)" test "$rc" = $((128 + $(kill -l "$sig")))
    check "SIG$sig: no temporary file left" bash -c "! compgen -G '.old.png.tmp-*'"
    check "SIG$sig: the old file is kept" cmp -s old.png sample.png
  done
}

# Calls that come back unchanged say so, in a line, and why; mostly on the
# 2 x 2 picture, where the reasons hold as well and comparing is quick.
case_early_outs() {
  local picture filter setting reason
  while IFS='|' read -r picture filter setting reason; do
    "$K" apply "$filter" "$picture" same.png "$setting" 2> err
    check "$filter $setting: exit 0 and the input" same same.png "$picture"
    check "$filter $setting: says why" one_line err "warning: $filter gives the picture back unchanged: $reason"
  done <<'ROWS'
words.png|RotBlur_S|angle=1e30|the parameters ask for 2^31 samples or more
words.png|RotBlur_S|angle=-5|a negative angle gives no blur
words.png|RotBlur_L|angle=0.01|the samples would span less than a pixel
sample.png|RadBlur|amount=1e9|the parameters ask for 2^31 samples or more
words.png|RadBlur|amount=0|amount=0 turns the filter off
words.png|Whirlpool|offsetX=1e12|offsetX=1e+12 is beyond the whole numbers the filter takes
words.png|DirHardBlur|strength=0|strength=0 turns the filter off
ROWS
}

# A call that looks like an early out but is not: the module runs and the
# picture changes (a centre beyond 2^53 rounds x - cx away), with no warning.
case_not_early_outs() {
  local settings
  for settings in "angle=1e-15 offsetX=1e17"; do
    # shellcheck disable=SC2086
    "$K" apply RotBlur_L words.png moved.png $settings 2> err
    check "RotBlur_L $settings: the picture changes" differ moved.png words.png
    check "RotBlur_L $settings: no warning" test ! -s err
  done
}

# The output's directory and format are checked before the input is even
# decoded; a failure leaves no file and the old output as it was.
case_checked_first() {
  head -c 300 sample.png > cut.png
  expect_error 1 "cannot write 'nodir/o.png': No such file or directory" "$K" apply Whirlpool cut.png nodir/o.png
  expect_error 2 "'.txt' is not a format it writes" "$K" apply Whirlpool cut.png o.txt
  cp sample.png old.png
  expect_error 1 "cannot decode 'cut.png'" "$K" apply Whirlpool cut.png old.png
  check "the old output is untouched" cmp -s old.png sample.png
  # The same for an early out, whose picture is decoded as it is encoded.
  expect_error 1 "cannot decode 'cut.png'" "$K" apply Whirlpool cut.png old.png angle=0
  check "... also when streamed" cmp -s old.png sample.png
}

# Misspelt names: did you mean.
case_did_you_mean() {
  expect_error 2 "RotBlur_L has no parameter 'angel' (did you mean 'angle'?)" "$K" apply RotBlur_L sample.png o.png angel=30
  expect_error 2 "unknown command 'aply' (did you mean 'apply'?)" "$K" aply
  expect_error 2 "unknown filter 'Whirpool' (did you mean 'Whirlpool'?)" "$K" apply Whirpool sample.png o.png
  expect_error 2 "unknown option '--qualty' (did you mean '--quality'?)" "$K" apply RadBlur sample.png o.jpg --qualty 3
  expect_error 2 "unknown filter 'Sharpen' (filters:" "$K" apply Sharpen sample.png o.png
}

# The demo lists each picture once it is written (an error half-way leaves
# the list of those before it); demo.sh reads IMAGE from where the user is.
case_demo() {
  mkdir -p d/RadBlur.png
  "$K" demo --out d > list 2> err
  check "demo fails where it cannot write" test $? = 1
  check "... having listed what it wrote" grep -qx "wrote d/Whirlpool.png" list
  check "... and nothing after" bash -c "! grep -q RadHardBlur list"
  if [[ -n ${KESSROND_SOURCE_DIR:-} ]]; then
    mkdir elsewhere && cp sample.png elsewhere/pic.png
    (cd elsewhere && KESSROND_TOOL=$K "$KESSROND_SOURCE_DIR/demo.sh" pic.png --out o > /dev/null)
    check "demo.sh reads IMAGE from the user's directory" same elsewhere/o/original.png sample.png
  fi
}

FILE_CASES=(devices links refused_formats read_formats write_formats settings_as_files stdio
            metadata signals early_outs not_early_outs checked_first did_you_mean demo long_names
            damaged)

group_files() {
  local c
  for c in "${FILE_CASES[@]}"; do
    mkdir "$WORK/$c" && cd "$WORK/$c" || return
    make_fixtures
    "case_$c"
  done
}

group_install() {
  make_fixtures
  : "${KESSROND_BUILD_DIR:?}"
  cmake --install "$KESSROND_BUILD_DIR" --prefix "$WORK/prefix" > install.log ||
    { fail "cmake --install: $(cat install.log)"; return; }
  check "Kessrond.so in lib/lua/5.1" test -f prefix/lib/lua/5.1/Kessrond.so
  check "the tool in bin" test -x prefix/bin/kessrond
  check "stock lua5.1 requires the installed module" env LUA_CPATH="$WORK/prefix/lib/lua/5.1/?.so" \
    lua5.1 -e 'local K = require "Kessrond"
      local n = 0
      for name, f in pairs(K) do n = n + 1; assert(type(f) == "function", name) end
      assert(n == 7 and K == Kessrond and package.loaded.Kessrond == K)'
  check "the installed tool finds the installed module" env LUA_CPATH="$WORK/nothing/?.so" \
    prefix/bin/kessrond apply Whirlpool sample.png w.png
  check "... and filters" differ sample.png w.png
  # The default build's module for each other Lua goes where that Lua looks.
  for v in 5.2 5.3 5.4; do
    check "the default build installs lua$v's module into lib/lua/$v" test -f "prefix/lib/lua/$v/Kessrond.so"
    check "stock lua$v requires it after a plain install" env LUA_CPATH="$WORK/prefix/lib/lua/$v/?.so" \
      "lua$v" -e 'local K = require "Kessrond"; assert(type(K.RadBlur) == "function" and Kessrond == nil)'
  done
  # A build of the module alone for Lua 5.4 installs into lib/lua/5.4.
  : "${KESSROND_SOURCE_DIR:?}"
  { cmake -S "$KESSROND_SOURCE_DIR" -B build54 -DKESSROND_LUA=5.4 -DKESSROND_BUILD_TESTS=OFF \
      -DKESSROND_BUILD_TOOL=OFF -DKESSROND_BUILD_BENCH=OFF -DKESSROND_INSTALL_LIBRARY=OFF &&
    cmake --build build54 -j4 --target Kessrond && cmake --install build54 --prefix "$WORK/prefix54"; } \
    > build54.log 2>&1 || { fail "the KESSROND_LUA=5.4 build: $(tail -20 build54.log)"; return; }
  check "a KESSROND_LUA=5.4 build installs into lib/lua/5.4" test -f prefix54/lib/lua/5.4/Kessrond.so
  check "stock lua5.4 requires it, with no global" env LUA_CPATH="$WORK/prefix54/lib/lua/5.4/?.so" \
    lua5.4 -e 'local K = require "Kessrond"
      local n = 0
      for name, f in pairs(K) do n = n + 1; assert(type(f) == "function", name) end
      assert(n == 7 and Kessrond == nil and package.loaded.Kessrond == K)'
}

group_luarocks() {
  : "${KESSROND_SOURCE_DIR:?}"
  command -v luarocks > /dev/null || { fail "luarocks is not installed (./deps.sh install)"; return; }
  # A copy of the sources, since luarocks builds inside the source tree.
  mkdir src
  tar -C "$KESSROND_SOURCE_DIR" --exclude=./build --exclude=./out --exclude=./.git \
    --exclude=./build.luarocks -cf - . | tar -C src -xf -
  (cd src && VERBOSE=1 MAKEFLAGS=-j4 luarocks make --tree "$WORK/tree" kessrond-*.rockspec) \
    > rock.log 2>&1 || { fail "luarocks make: $(tail -20 rock.log)"; return; }
  check "the rock builds with -ffp-contract=off" grep -q -- '-ffp-contract=off' rock.log
  check "the rock never uses fast-math" bash -c "! grep -q -- '-ffast-math' rock.log"
  check "the module is in the tree's Lua 5.1 C directory" test -f tree/lib/lua/5.1/Kessrond.so
  check "stock lua5.1 requires the rock's module" env LUA_CPATH="$WORK/tree/lib/lua/5.1/?.so" \
    lua5.1 -e 'local K = require "Kessrond"; assert(type(K.Whirlpool) == "function")'
  check "luarocks lists the rock" bash -c "luarocks --tree '$WORK/tree' list 2>/dev/null | grep -q kessrond"
  # The same rock for Lua 5.4 from a fresh copy, into the same tree.
  mkdir src54 && tar -C src --exclude=./build.luarocks -cf - . | tar -C src54 -xf -
  (cd src54 && VERBOSE=1 MAKEFLAGS=-j4 luarocks --lua-version 5.4 make --tree "$WORK/tree" kessrond-*.rockspec) \
    > rock54.log 2>&1 || { fail "luarocks --lua-version 5.4 make: $(tail -20 rock54.log)"; return; }
  check "the 5.4 rock is built against the 5.4 headers" grep -q -- '-I/usr/include/lua5.4' rock54.log
  check "the module is in the tree's Lua 5.4 C directory" test -f tree/lib/lua/5.4/Kessrond.so
  check "stock lua5.4 requires the rock's module" bash -c "LUA_CPATH='$WORK/tree/lib/lua/5.4/?.so' \
    lua5.4 -e 'print(require \"Kessrond\".RotBlur_L)' | grep -q '^function: '"
  check "... which makes no global" env LUA_CPATH="$WORK/tree/lib/lua/5.4/?.so" \
    lua5.4 -e 'local K = require "Kessrond"; assert(Kessrond == nil and package.loaded.Kessrond == K)'
  check "the 5.1 module stays for lua5.1" env LUA_CPATH="$WORK/tree/lib/lua/5.1/?.so" \
    lua5.1 -e 'assert(require "Kessrond" == Kessrond)'
}

run_group "${1:-}"
