#!/usr/bin/env bash
# One filter's frei0r plug-in inside one host, on short generated clips,
# checked frame by frame against the library with the mapped values:
#   tests/frei0r/hosts.sh ffmpeg|melt|gst FILTER PLUGIN_DIR REFERENCE
# PLUGIN_DIR is what FREI0R_PATH names (a build tree's frei0r-1, or an
# installed prefix's lib/frei0r-1); REFERENCE is frei0r_reference.
#
# ffmpeg 5.1 (Debian 12) pads the rows of frames whose width is not a
# multiple of 16 pixels and hands them to frei0r plug-ins as they are, so
# its clips have such widths (odd heights); melt and GStreamer hand over
# packed rows of any width.
set -euo pipefail
host=$1 filter=$2 dir=$3 ref=$4
frames=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export FREI0R_PATH=$dir
id=$(sed -E 's/([a-z])([A-Z])/\1_\2/g' <<< "$filter" | tr 'A-Z' 'a-z')       # rot_blur_s
element=frei0r-filter-kessrond-$(tr 'A-Z_' 'a-z-' <<< "$filter")            # ...-rotblur-s
[[ -f $dir/kessrond_$id.so ]] || { echo "no $dir/kessrond_$id.so" >&2; exit 1; }

run() {  # LOG COMMAND...: the command's output only when it fails
  local log=$1
  shift
  "$@" > "$log" 2>&1 || { cat "$log" >&2; echo "failed: $*" >&2; exit 1; }
}

case $host in
  ffmpeg) sizes="336x181 16x11" ;;
  *) sizes="321x181 15x11" ;;
esac
for size in $sizes; do
  w=${size%x*} h=${size#*x}
  "$ref" clip "$w" "$h" "$frames" in.rgba
  ramp=()
  case $host in
    ffmpeg)
      run ffmpeg.log ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s "$size" -r 25 -i in.rgba \
        -vf "format=rgba,frei0r=filter_name=kessrond_$id:filter_params=$("$ref" args "$filter" ffmpeg $frames)" \
        -f rawvideo -pix_fmt rgba -y out.rgba
      ;;
    melt)
      # A profile of the clip's own size, so nothing is scaled, and the
      # first parameter keyframed from 0.25 to 0.75. Two rendering threads,
      # so two instances at once, and no frame dropped when the machine is
      # slow (real_time below 0; at 1, the default, a busy machine drops
      # frames and repeats others).
      printf '%s\n' "description=test" frame_rate_num=25 frame_rate_den=1 "width=$w" "height=$h" \
        progressive=1 sample_aspect_num=1 sample_aspect_den=1 "display_aspect_num=$w" \
        "display_aspect_den=$h" colorspace=709 > profile
      run ffmpeg.log ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s "$size" -r 25 -i in.rgba \
        -c:v rawvideo -pix_fmt rgba -y in.mov
      # On a busy machine melt 7.12 now and then ends at once, status 0,
      # having written nothing (a few runs in a hundred with 16 at once,
      # with or without any plug-in), or does not end at all: such a run is
      # tried again, up to three times. A clip of the right length is never
      # run again, whatever its words.
      for try in 1 2 3; do
        status=0
        # shellcheck disable=SC2046
        timeout 60 melt -silent -profile profile in.mov -filter "frei0r.kessrond_$id" \
          $("$ref" args "$filter" melt $frames) \
          -consumer avformat:out.rgba f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 real_time=-2 \
          > melt.log 2>&1 || status=$?
        [[ $status -eq 0 || $status -eq 124 ]] || { cat melt.log >&2; echo "melt failed: $status" >&2; exit 1; }
        [[ $status -eq 0 && $(stat -c %s out.rgba 2>/dev/null || echo 0) -eq $((w * h * 4 * frames)) ]] && break
        echo "melt ended without the clip (try $try, status $status)" >&2
      done
      ramp=(ramp)
      ;;
    gst)
      # A registry of its own: GStreamer scans FREI0R_PATH afresh.
      # shellcheck disable=SC2046
      GST_REGISTRY=$work/registry.bin run gst.log gst-launch-1.0 -q \
        filesrc location=in.rgba blocksize=$((w * h * 4)) \
        ! rawvideoparse width="$w" height="$h" format=rgba framerate=25/1 \
        ! "$element" $("$ref" args "$filter" gst $frames) \
        ! filesink location=out.rgba
      # A value outside 0 to 1: GLib refuses it ("out of range") and the
      # property keeps its value, the default (docs/video-editors.md).
      if [[ $size == "${sizes%% *}" ]]; then
        first=$("$ref" args "$filter" gst $frames)
        first=${first%%=*}
        for props in "$first=2" ""; do
          # shellcheck disable=SC2086
          GST_REGISTRY=$work/registry.bin gst-launch-1.0 -q \
            filesrc location=in.rgba blocksize=$((w * h * 4)) \
            ! rawvideoparse width="$w" height="$h" format=rgba framerate=25/1 \
            ! "$element" $props ! filesink location="frames${props:+-over}.rgba" > "gst${props:+-over}.log" 2>&1
        done
        grep -q "out of range for property '$first'" gst-over.log && cmp -s frames-over.rgba frames.rgba ||
          { cat gst-over.log >&2; echo "gst $first=2: not GLib's refusal and the default's frames" >&2; exit 1; }
      fi
      ;;
    *) echo "unknown host $host" >&2; exit 2 ;;
  esac
  "$ref" check "$filter" "$w" "$h" "$frames" in.rgba out.rgba "${ramp[@]}" ||
    { cat ./*.log >&2; exit 1; }
done
