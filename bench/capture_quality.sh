#!/usr/bin/env bash
# The pictures of the 1600x1200 H.264 capture against the lossless one of the same frames: the
# PSNR (ffmpeg's, over the frames' summed error, in YUV 4:2:0 with the lossless RGB converted by
# BT.709 in limited range) and the bytes, on 20 s to 50 s, 50 s to 80 s and the whole run.
#
#   bench/capture_quality.sh                       (BUILD_DIR=build-x for another build)
#   OTHER=../old/build/intro-tool bench/capture_quality.sh   (that tool's captures beside)
#
# The whole run's lossless capture is about 530 MB in the temporary folder. A few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
tool="$PWD/$build/intro-tool"
data="$PWD/$build/data"
[ -x "$tool" ] && [ -f "$data/data.003" ] || { echo "capture_quality: build first (scripts/build.sh)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "capture_quality: ffmpeg is needed to compare the pictures" >&2; exit 1; }
other=${OTHER:-}
[ -z "$other" ] || [ -x "$other" ] || { echo "capture_quality: $other is not a program" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# psnr VIDEO REFERENCE: the average PSNR in dB.
psnr() {
  ffmpeg -hide_banner -nostats -i "$1" -i "$2" -lavfi \
    "[1:v]scale=out_color_matrix=bt709:out_range=tv:flags=area,format=yuv420p[r];[0:v]format=yuv420p[t];[t][r]psnr" \
    -f null - 2>&1 | sed -n 's/.*PSNR .* average:\([0-9.]*\).*/\1/p'
}

# mb FILE: its size in megabytes.
mb() { awk -v bytes="$(stat -c %s "$1")" 'BEGIN { printf "%.2f", bytes / 1e6 }'; }

printf '| span | PSNR dB | MB |%s\n' "${other:+ other PSNR dB | other MB |}"
printf '|---|---|---|%s\n' "${other:+---|---|}"
for span in "20 50" "50 80" "whole"; do
  range=()
  label="whole run"
  if [ "$span" != whole ]; then
    read -r from to <<<"$span"
    range=(--from "$from" --to "$to")
    label="$from to $to s"
  fi
  "$tool" capture "$work/ref.mkv" --data "$data" "${range[@]}"
  "$tool" capture "$work/new.mp4" --data "$data" "${range[@]}"
  row="| $label | $(psnr "$work/new.mp4" "$work/ref.mkv") | $(mb "$work/new.mp4") |"
  if [ -n "$other" ]; then
    "$other" capture "$work/other.mp4" --data "$data" "${range[@]}"
    row+=" $(psnr "$work/other.mp4" "$work/ref.mkv") | $(mb "$work/other.mp4") |"
  fi
  echo "$row"
  rm -f "$work"/*.mkv "$work"/*.mp4
done
