#!/usr/bin/env bash
# Capture speed and memory, output by output, side by side with ffmpeg encoding the same frames
# on its own: on a 30 s span (20 s to 50 s) and on the whole run, on every core and on two.
#
#   bench/capture_outputs.sh                 (BUILD_DIR=build-x for another build)
#   SPANS=short CORES=all bench/capture_outputs.sh   (only the 30 s span, only every core)
#   OTHER=../old/build/intro-tool bench/capture_outputs.sh   (that tool's captures beside, in turn)
#
# For each output and span a row: x real time (seconds of video made per wall second) and the
# peak memory of the whole process tree, for intro-tool capture and for ffmpeg alone. ffmpeg's
# frames are the run's own, from a lossless 320x200 capture of the same span made beforehand
# (its decoding is part of ffmpeg's time); it scales them itself, as the tool does, and encodes
# them with the tool's own settings. Peak memory is the largest resident set of the process
# (neither starts a child). Then the tool's pace over ffmpeg's, and the limit: ffmpeg's pace
# divided by the share of the frames that change, since a held frame costs the tool next to
# nothing. The changed frames are counted in the lossless 320x200 capture: every packet larger
# than a held frame's (its smallest). Takes about ten minutes and every core.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
tool="$PWD/$build/intro-tool"
data="$PWD/$build/data"
[ -x "$tool" ] && [ -f "$data/data.003" ] || { echo "capture_outputs: build first (scripts/build.sh)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "capture_outputs: ffmpeg is needed for the side-by-side figures" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
other=${OTHER:-}
[ -z "$other" ] || [ -x "$other" ] || { echo "capture_outputs: $other is not a program" >&2; exit 1; }
spans=${SPANS:-short whole}
cores=${CORES:-all two}

# run WHAT CORES COMMAND...: wall seconds and peak KB of COMMAND, "WALL KB" in $measured.
run() {
  local cores=$1
  shift
  local pin=()
  [ "$cores" = two ] && pin=(taskset -c 0,1)
  /usr/bin/time -f "%e %M" -o "$work/time" "${pin[@]}" "$@" >/dev/null 2>"$work/err" ||
    { echo "capture_outputs: failed: $* ($(tail -1 "$work/err"))" >&2; exit 1; }
  measured=$(cat "$work/time")
}

# seconds FILE: the video's duration.
seconds() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

# changed FILE: the share of FILE's frames that are not a held frame, whose packet is the smallest.
changed() {
  ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" |
    sort -n | awk 'NR == 1 { least = $1 } { n++; if ($1 > least) c++ } END { printf "%.4f", c / n }'
}

x264_lossless=(-c:v libx264rgb -qp 0 -preset ultrafast -x264-params subme=6)
x264_lossless_large=(-c:v libx264rgb -qp 0 -preset ultrafast -x264-params subme=0)
x264_mp4=(-c:v libx264 -crf 16 -preset veryfast -x264-params rc-lookahead=0:mbtree=0:sync-lookahead=0:bframes=0
  -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709)
x264_upload=(-c:v libx264 -crf 16 -preset ultrafast -x264-params rc-lookahead=0:mbtree=0:sync-lookahead=0:bframes=0
  -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709)

printf '| output | span | cores | intro-tool x real time | peak MB | ffmpeg alone x real time | peak MB | x ffmpeg | limit x real time |%s\n' \
  "${other:+ other x real time | peak MB | other x ffmpeg |}"
printf '|---|---|---|---|---|---|---|---|---|%s\n' "${other:+---|---|---|}"
for span in $spans; do
  range=(--from 20 --to 50)
  [ "$span" = whole ] && range=()
  # The frames ffmpeg gets: lossless 320x200 at the VGA rate and at 60 a second.
  "$tool" capture "$work/frames70.mkv" --raw --data "$data" "${range[@]}"
  "$tool" capture "$work/frames60.mkv" --raw --fps 60 --data "$data" "${range[@]}"
  share70=$(changed "$work/frames70.mkv")
  share60=$(changed "$work/frames60.mkv")
  for output in raw mkv mp4 upload; do
    case $output in
      raw) name="320x200 lossless" out=out.mkv args=(--raw) frames=frames70.mkv
        ff=("${x264_lossless[@]}") ;;
      mkv) name="1600x1200 lossless" out=out.mkv args=() frames=frames70.mkv
        ff=(-vf scale=1600:1200:flags=neighbor "${x264_lossless_large[@]}") ;;
      mp4) name="1600x1200 H.264" out=out.mp4 args=() frames=frames70.mkv
        ff=(-vf scale=1600:1200:flags=neighbor,format=yuv420p "${x264_mp4[@]}") ;;
      upload) name="3840x2160 pillarboxed H.264, 60 fps" out=out.mp4 args=(--upload) frames=frames60.mkv
        ff=(-vf scale=2880:2160:flags=area,pad=3840:2160:480:0,format=yuv420p "${x264_upload[@]}") ;;
    esac
    for c in $cores; do
      run "$c" "$tool" capture "$work/$out" "${args[@]}" --data "$data" "${range[@]}"
      read -r wall kb <<<"$measured"
      video=$(seconds "$work/$out")
      run "$c" ffmpeg -nostdin -v error -y -i "$work/$frames" "${ff[@]}" "$work/ffmpeg-$out"
      read -r ffwall ffkb <<<"$measured"
      ffvideo=$(seconds "$work/ffmpeg-$out")
      share=$share70
      [ "$frames" = frames60.mkv ] && share=$share60
      row=$(awk -v n="$name" -v s="$span" -v c="$c" -v w="$wall" -v k="$kb" -v v="$video" -v fw="$ffwall" -v fk="$ffkb" \
        -v fv="$ffvideo" -v share="$share" 'BEGIN {
          printf "| %s | %s | %s | %.1f | %d | %.1f | %d | %.2f | %.1f |", n, (s == "whole" ? "whole run" : "20 to 50 s"),
            (c == "two" ? "2" : "all"), v / w, k / 1024, fv / fw, fk / 1024, (v / w) / (fv / fw), fv / fw / share }')
      if [ -n "$other" ]; then
        run "$c" "$other" capture "$work/$out" "${args[@]}" --data "$data" "${range[@]}"
        read -r owall okb <<<"$measured"
        row+=$(awk -v w="$owall" -v k="$okb" -v v="$(seconds "$work/$out")" -v fw="$ffwall" -v fv="$ffvideo" \
          'BEGIN { printf " %.1f | %d | %.2f |", v / w, k / 1024, (v / w) / (fv / fw) }')
      fi
      echo "$row"
      rm -f "$work/$out" "$work/ffmpeg-$out"
    done
  done
done
