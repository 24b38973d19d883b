#!/usr/bin/env bash
# kessrond video as a user drives it, one group of cases per call:
#   video_test.sh frames|range|script|streams|errors|progress
# KESSROND names the tool; ffmpeg and ffprobe must be on PATH.
set -uo pipefail
K=${KESSROND:?set KESSROND to the kessrond executable}
# shellcheck source=checks.sh
source "$(cd "$(dirname "$0")" && pwd)/checks.sh"
# A refused call leaves the directory as it was: no file added, changed or
# touched, and the old output's bytes the same.
snapshot() { ls -lA --time-style=+%s.%N; cat ./old.* 2> /dev/null; }
what_changed() { echo "the directory changed: $(diff <(echo "$1") <(echo "$2"))"; }
# Small pictures: one thread per call spares the machine the start-up of
# many; the results do not depend on it.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2}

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

# Keyframes and a time range: frames outside it are the input's, a ramp
# counts only the frames inside, keyframe times are k / 25 seconds.
group_range() {
  make_sequence
  mkdir out exp
  "$K" video seq/%04d.png out/%04d.png RadBlur amount=0@0.4,30@1.2s zoomBias=-1..1 --from 0.2 --to 0:01.6 ||
    { fail "keyframes and a range"; return; }
  lua5.1 - > calls <<'LUA'
for k = 0, 49 do
  local t = k / 25
  if t >= 0.2 and t < 1.6 then
    local amount = t <= 0.4 and 0 or t >= 1.2 and 30 or 0 + ((30 - 0) * (t - 0.4)) / (1.2 - 0.4)
    local bias = -1 + ((1 - -1) * (k - 5)) / (35 - 1)
    print(("apply RadBlur seq/%04d.png exp/%04d.png amount=%.17g zoomBias=%.17g"):format(k + 1, k + 1, amount, bias))
  else
    print(("run %s/copy.lua seq/%04d.png -- exp/%04d.png"):format(os.getenv("KESSROND_TEST_DIR"), k + 1, k + 1))
  end
end
LUA
  xargs -P "$(nproc)" -L 1 "$K" < calls || { fail "kessrond apply failed"; return; }
  check "keyframes, a ramp over the range, frames outside copied" same_frames out/%04d.png exp/%04d.png $((320 * 240 * 4))
  # A ramp over a single frame gives its first value (and a sequence
  # starts at any number).
  mkdir one
  cp seq/0007.png one/7.png
  "$K" video one/%d.png one-out-%d.png RotBlur_S angle=10..20 && "$K" apply RotBlur_S seq/0007.png one-exp.png angle=10
  check "a ramp over one frame is its first value" same_frames one-out-1.png one-exp.png $((320 * 240 * 4))
  # Whirlpool's mode by name; --keep-opaque keeps an opaque clip opaque
  # where the blur's truncation would leave alpha 254.
  "$K" video seq/%04d.png fade.mkv Whirlpool mode=fade --to 0.2 && "$K" video seq/%04d.png one.mkv Whirlpool mode=1 --to 0.2
  check "mode=fade is mode=1" same_frames fade.mkv one.mkv $((320 * 240 * 4))
  mkdir flat && ff -f lavfi -i color=c=0xff8000:s=64x48:r=25 -frames:v 4 flat/%02d.png
  "$K" video flat/%02d.png drift.mkv RadBlur amount=20 && "$K" video flat/%02d.png kept.mkv RadBlur amount=20 --keep-opaque
  lowest_alpha() { ff -i "$1" -f rawvideo -pix_fmt bgra - | od -An -tu1 -v -w4 | awk '$4 < m { m = $4 } END { print m }' m=255; }
  check "RadBlur loses alpha on an opaque clip" test "$(lowest_alpha drift.mkv)" -lt 255
  check "--keep-opaque keeps it opaque" test -s kept.mkv -a "$(lowest_alpha kept.mkv)" = 255
}

# A per-frame script sees the same images as kessrond run and can return
# a filter's result or change the frame in place.
group_script() {
  make_sequence
  mkdir ramp twist inplace copied
  cat > twist.lua <<'LUA'
local K = require "Kessrond"
assert(host.frames == 50 and host.rate == 25 and host.args[1] == "x", "host fields")
local dst
function frame(img, index, time)
  assert(time == index / 25, "time of frame " .. index)
  dst = dst or host.new(img.width, img.height)
  return K.Whirlpool(img.pixels, dst, img.width, img.height, 3 * index, 120, 0, 0, 0)
end
LUA
  cat > inplace.lua <<'LUA'
local K = require "Kessrond"
function frame(img) K.RotBlur_S(img, img.width, img.height, 10, 0, 0, 0, 0) end
LUA
  "$K" video seq/%04d.png ramp/%04d.png Whirlpool angle=0..147 mode=0 &&
    "$K" video seq/%04d.png twist/%04d.png --script twist.lua -- x ||
    { fail "Whirlpool by ramp and by script"; return; }
  check "a script's returned result is written" same_frames twist/%04d.png ramp/%04d.png $((320 * 240 * 4))
  "$K" video seq/%04d.png inplace/%04d.png --script inplace.lua --to 1 &&
    "$K" video seq/%04d.png copied/%04d.png RotBlur_S angle=10 --to 1 ||
    { fail "in-place script"; return; }
  check "a script's change in place is written" same_frames inplace/%04d.png copied/%04d.png $((320 * 240 * 4))
}

# Audio and subtitles are copied bit for bit, timestamps and rate kept;
# each output format is written.
group_streams() {
  ff -f lavfi -i testsrc2=s=320x240:r=30 -f lavfi -i sine=f=440:r=48000 -t 2 \
    -c:v libx264 -preset veryfast -c:a aac -shortest in.mp4
  printf '1\n00:00:00,500 --> 00:00:01,200\nhello\n' > s.srt
  ff -i in.mp4 -i s.srt -map 0 -map 1 -c:v copy -c:a flac -c:s srt in.mkv
  "$K" video in.mp4 out.mp4 RotBlur_S angle=0..30 || { fail "mp4 to mp4"; return; }
  check "mp4: the audio is bit-identical" test "$(stream_hash in.mp4 a)" = "$(stream_hash out.mp4 a)"
  check "mp4: size, rate and frame count kept" test "$(probe in.mp4 v stream=width,height,r_frame_rate,nb_frames)" = \
    "$(probe out.mp4 v stream=width,height,r_frame_rate,nb_frames)"
  check "mp4: the timestamps kept" test "$(probe in.mp4 v packet=pts_time | sort -n)" = "$(probe out.mp4 v packet=pts_time | sort -n)"
  check "mp4: H.264 in yuv420p" test "$(probe out.mp4 v stream=codec_name,pix_fmt)" = "h264,yuv420p"
  mkdir frames
  "$K" video in.mkv out.mkv Whirlpool angle=0..90 && "$K" video in.mkv frames/%03d.png Whirlpool angle=0..90 ||
    { fail "mkv to mkv"; return; }
  check "mkv: the audio is bit-identical" test "$(stream_hash in.mkv a)" = "$(stream_hash out.mkv a)"
  check "mkv: the subtitles are bit-identical" test "$(stream_hash in.mkv s)" = "$(stream_hash out.mkv s)"
  check "mkv: FFV1 is lossless" same_frames out.mkv frames/%03d.png $((320 * 240 * 4))
  ff -i in.mp4 -an -t 0.5 short.mp4
  local ext
  for ext in gif webp webm; do
    "$K" video short.mp4 "out.$ext" RadBlur amount=0..30 2> err || { fail "$ext: $(cat err)"; continue; }
    pass
  done
  check "gif: every frame" test "$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 out.gif)" = 15
  check "webp: every frame" test "$(grep -aoc ANMF out.webp)" -ge 1 -a "$(grep -ao ANMF out.webp | wc -l)" = 15
  check "webm: VP9" test "$(probe out.webm v stream=codec_name)" = vp9
  # Animated WebP and GIF are read back, every frame; the first as apply
  # reads it.
  for ext in webp gif; do
    mkdir "back-$ext"
    "$K" video "out.$ext" "back-$ext/%02d.png" RotBlur_L angle=0 2> err
    check "an animated .$ext is read: 15 frames ($(cat err))" test "$(ls "back-$ext" | wc -l)" = 15
    "$K" apply RotBlur_L "out.$ext" "first-$ext.png" angle=0 2> /dev/null
    check "... the first as apply reads it" same_frames "back-$ext/01.png" "first-$ext.png" $((320 * 240 * 4))
  done
  # VP9 with alpha (yuva420p): its alpha is decoded (libvpx's decoder)
  # where the output keeps it.
  ff -f lavfi -i testsrc2=s=64x48:r=25 -frames:v 5 -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*4'" \
    -c:v libvpx-vp9 -pix_fmt yuva420p alpha.webm
  "$K" video alpha.webm alpha.mkv RotBlur_L angle=0 2> err
  ff -c:v libvpx-vp9 -i alpha.webm -f rawvideo -pix_fmt bgra want.raw && raw alpha.mkv got.raw
  check "VP9 alpha is decoded: $(cat err)" cmp -s want.raw got.raw
  # A clip meant to be shown turned is written upright.
  ff -i short.mp4 -c copy -metadata:s:v:0 rotate=90 turned.mp4
  "$K" video turned.mp4 upright.mkv RotBlur_L angle=0
  check "a quarter turn is applied" test "$(probe upright.mkv v stream=width,height)" = "240,320"
  check "... to the pixels" same_frames upright.mkv turned.mp4 $((320 * 240 * 4))
  # A name that begins with '-' or holds ':' is a file name to ffmpeg.
  cp short.mp4 ./-in:x.mp4
  "$K" video -in:x.mp4 -out:y.mkv RotBlur_L angle=5 2> err
  check "odd file names are files: $(cat err)" test -s ./-out:y.mkv
  "$K" video -- -in:x.mp4 -out:z.mkv RotBlur_L angle=5 2> err
  check "-- ends the options: $(cat err)" test -s ./-out:z.mkv
  # --audio: AAC into WebM must be encoded (Opus) or dropped; PCM into MP4
  # becomes AAC.
  expect_error 1 "--audio encode re-encodes it as opus" "$K" video in.mp4 a.webm RadBlur amount=5 --to 0.2
  "$K" video in.mp4 a.webm RadBlur amount=5 --to 0.2 --audio encode
  check "--audio encode into WebM: Opus" test "$(probe a.webm a stream=codec_name)" = opus
  "$K" video in.mp4 none.webm RadBlur amount=5 --to 0.2 --audio none
  check "--audio none: no audio" test -z "$(probe none.webm a stream=codec_name)"
  check "... and the video" test "$(probe none.webm v stream=codec_name)" = vp9
  ff -i in.mp4 -t 0.5 -c:v copy -c:a pcm_s16le pcm.mkv
  "$K" video pcm.mkv pcm.mp4 RadBlur amount=5 --audio encode
  check "--audio encode into MP4: AAC" test "$(probe pcm.mp4 a stream=codec_name)" = aac
  # An odd size into .mp4 is yuv444p, with a note; --even crops or pads.
  mkdir odd && ff -i short.mp4 -vf format=rgba,crop=319:239:0:0 odd/%03d.png
  "$K" video odd/%03d.png odd.mp4 RadBlur amount=5 2> err
  check "odd size: a note" grep -qF "'odd.mp4': 319 x 239 is not an even size, so it is written as yuv444p" err
  check "... and yuv444p" test "$(probe odd.mp4 v stream=width,height,pix_fmt)" = "319,239,yuv444p"
  "$K" video odd/%03d.png crop.mp4 RadBlur amount=5 --even crop 2> err
  check "--even crop: quiet" test ! -s err
  check "--even crop: yuv420p, one less" test "$(probe crop.mp4 v stream=width,height,pix_fmt)" = "318,238,yuv420p"
  "$K" video odd/%03d.png pad.mp4 RadBlur amount=5 --even pad
  check "--even pad: yuv420p, one more" test "$(probe pad.mp4 v stream=width,height,pix_fmt)" = "320,240,yuv420p"
}

group_errors() {
  mkdir case && cd case || return
  ff -f lavfi -i testsrc2=s=64x48:r=25 -f lavfi -i sine=r=48000 -t 2 -c:v libx264 -c:a aac -shortest in.mp4
  mkdir seq adir && ff -i in.mp4 -frames:v 10 seq/%02d.png
  echo "just text" > notes.txt
  echo "an older result" > old.mp4
  echo "an older result" > old.mkv
  ff -i in.mp4 -vn -c:a copy sound.m4a
  printf 'function frame(img, index)\n  if index == 4 then error("boom") end\nend\n' > boom.lua
  printf 'local t = os.clock()\nfunction frame() while os.clock() - t < 0.1 do end; t = os.clock() end\n' > slow.lua
  printf 'x = 1\n' > noframe.lua
  printf 'function frame() return host.new(2, 2) end\n' > small.lua
  printf 'local K = require "Kessrond"\nfunction frame(i) return K.RadBlur(i, i.width, i.height, 5) end\n' > number.lua
  local v=(video in.mp4)
  expect_error 1 "cannot run ffprobe: it is not installed" env PATH=/nonexistent "$K" "${v[@]}" o.mp4 RadBlur
  expect_error 1 "cannot read 'missing.mp4': No such file or directory" "$K" video missing.mp4 o.mp4 RadBlur
  expect_error 1 "cannot read 'adir': it is a directory" "$K" video adir o.mp4 RadBlur
  expect_error 1 "'notes.txt' is not a video ffmpeg can read (Invalid data found" "$K" video notes.txt o.mp4 RadBlur
  expect_error 1 "'sound.m4a' has no video stream" "$K" video sound.m4a o.mp4 RadBlur
  expect_error 1 "cannot read the sequence 'none/%04d.png'" "$K" video none/%04d.png o.mp4 RadBlur
  expect_error 2 "unknown extension '.xyz' for 'o.xyz'" "$K" "${v[@]}" o.xyz RadBlur
  expect_error 2 "'o.png' is one picture" "$K" "${v[@]}" o.png RadBlur
  expect_error 1 "cannot write 'nodir/o.mp4': No such file or directory" "$K" "${v[@]}" nodir/o.mp4 RadBlur
  expect_error 1 "cannot write 'nodir/%04d.png': No such file or directory" "$K" "${v[@]}" nodir/%04d.png RadBlur
  expect_error 1 "encoding 'old.mp4' failed (Unknown encoder 'nosuch')" "$K" "${v[@]}" old.mp4 RadBlur --codec nosuch
  expect_error 1 "encoding 'o.webm' failed (Only VP8 or VP9" "$K" "${v[@]}" o.webm RadBlur
  expect_error 2 "--crf applies to" "$K" "${v[@]}" o.mkv RadBlur --crf 20
  expect_error 2 "is the input file" "$K" "${v[@]}" in.mp4 RadBlur
  expect_error 2 "unknown filter 'Blur'" "$K" "${v[@]}" o.mp4 Blur
  expect_error 2 "RadBlur has no parameter 'amout'" "$K" "${v[@]}" o.mp4 RadBlur amout=1..2
  expect_error 2 "parameter amount: '1..x' is not a ramp" "$K" "${v[@]}" o.mp4 RadBlur amount=1..x
  expect_error 2 "keyframe '0@1' comes before" "$K" "${v[@]}" o.mp4 RadBlur amount=5@2,0@1
  expect_error 2 "'5@' is not a keyframe" "$K" "${v[@]}" o.mp4 RadBlur amount=5@
  expect_error 2 "--from must come before --to" "$K" "${v[@]}" o.mp4 RadBlur --from 2 --to 1
  expect_error 2 "--to: 'soon' is not a time" "$K" "${v[@]}" o.mp4 RadBlur --to soon
  expect_error 2 "no frame is shown from 10.000 s up to 20.000 s: the 50 frames span 0 to 2.000 s" \
    "$K" "${v[@]}" old.mp4 RadBlur --from 10 --to 20
  expect_error 2 "parameter amount is given more than once" "$K" "${v[@]}" o.mp4 RadBlur amount=1 amount=2
  expect_error 2 "--keep-opaque applies to a filter" "$K" "${v[@]}" o.mp4 --script noframe.lua --keep-opaque
  expect_error 2 "unknown option '--fast'" "$K" "${v[@]}" o.mp4 RadBlur --fast
  expect_traceback "kessrond: frame 4 at 0.160 s: boom.lua:2: boom" "$K" video seq/%02d.png out-%02d.png --script boom.lua
  check "the traceback names frame()" grep -qF "boom.lua:2: in function <boom.lua:1>" ../err
  expect_error 1 "noframe.lua defines no function frame" "$K" "${v[@]}" o.mp4 --script noframe.lua
  expect_error 1 "small.lua: frame() returned a 2 x 2 image for a 64 x 48 frame" "$K" "${v[@]}" o.mp4 --script small.lua
  expect_error 1 "number.lua: frame() returned a number, not an image" "$K" "${v[@]}" o.mp4 --script number.lua
  # A gap in a sequence's numbers loses every frame after it in ffmpeg: an
  # error naming the first missing frame.
  mkdir gap && cp seq/*.png gap/ && rm gap/05.png gap/06.png
  expect_error 1 "the sequence 'gap/%02d.png' has no frame gap/05.png (to gap/06.png, between gap/01.png and gap/10.png)" \
    "$K" video gap/%02d.png o.mkv RadBlur
  # A clip that decodes fewer frames than it holds (one MJPEG frame
  # zeroed): an error with the decoder's words, nothing written.
  ff -i in.mp4 -t 1 -an -c:v mjpeg clip.mkv
  perl -e 'local $/; $_ = <STDIN>; my $i = index($_, "\xff\xd8\xff", int(length($_) / 2));
    my $j = index($_, "\xff\xd9", $i); substr($_, $i, $j + 2 - $i) = "\0" x ($j + 2 - $i); print' < clip.mkv > damaged.mkv
  expect_error 1 "decoding 'damaged.mkv' gave 24 of its 25 frames (No JPEG data found in image)" \
    "$K" video damaged.mkv old.mkv RadBlur
  # Audio the container cannot hold: the error says which choice helps.
  ff -i in.mp4 -c:v copy -c:a pcm_s16le pcm.mov
  expect_error 1 "--audio encode re-encodes it as aac, --audio none drops it" "$K" video pcm.mov old.mp4 RadBlur
  expect_error 1 "(pcm_s16le)" "$K" video pcm.mov old.mp4 RadBlur
  expect_error 2 "--audio: 'mp3' is not copy, encode or none" "$K" "${v[@]}" o.mp4 RadBlur --audio mp3
  expect_error 2 "--even: 'yes' is not crop or pad" "$K" "${v[@]}" o.mp4 RadBlur --even yes
  # An interrupted run, once its temporary output exists: the frames so far
  # are thrown away, the old file kept, the directory as it was.
  printf 'function frame() while true do end end\n' > forever.lua
  interrupt SIGINT old.mkv --script slow.lua
  interrupt SIGTERM "loop-%02d.png" --script forever.lua  # a script that never returns
  interrupt SIGQUIT old.mkv --script slow.lua
}

# interrupt SIGNAL OUT ARGS...: kessrond video on the sequence, stopped by
# SIGNAL once its temporary output appears.
interrupt() {
  local signal=$1 out=$2
  shift 2
  local before
  before=$(ls -lA --time-style=+%s.%N; cat ./old.*)
  "$K" video seq/%02d.png "$out" "$@" 2> ../err &
  local pid=$! tries=0
  while [[ $(ls -A | grep -c '^\.') == 0 && $tries -lt 200 ]]; do sleep 0.05; tries=$((tries + 1)); done
  sleep 0.3  # well into the frames
  kill -s "$signal" $pid
  wait $pid
  local rc=$?
  check "$signal: exit 130 ($rc)" test $rc = 130
  check "$signal: one line" test "$(cat ../err)" = "kessrond: interrupted"
  check "$signal: the directory as it was" test "$(ls -lA --time-style=+%s.%N; cat ./old.*)" = "$before"
}

group_progress() {
  ff -f lavfi -i testsrc2=s=320x240:r=30 -t 2 -c:v libx264 -preset veryfast in.mp4
  "$K" video in.mp4 quiet.mkv RotBlur_L angle=0..10 2> err
  check "no progress when stderr is not a terminal" test ! -s err
  script -qec "'$K' video in.mp4 shown.mkv RotBlur_L angle=0..10" /dev/null < /dev/null > tty.txt
  check "progress on a terminal" grep -qE "frame [0-9]+ of 60, [0-9.]+ fps, [0-9:]+ left" tty.txt
  check "the terminal run wrote its file" test -s shown.mkv
  check "... and says so last" grep -qF "kessrond: wrote shown.mkv, 60 frames of 320 x 240, 2.00 s" tty.txt
}

run_group "${1:-}"
