#!/usr/bin/env bash
# The md5 of every output the tools make of the default data set: the golden traces' five
# parts, shots, storyboards, captures of short spans in every format (the static and the
# closing text among them), and the data tools' files. Run it on two builds and diff the
# lists to show that a change of structure changed no output byte.
#
#   bench/outputs_md5.sh [BUILD_DIR] >before.md5      (default build/)
#
# Takes about a minute and every core.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
tool="$build/intro-tool"
data="$build/data"
[ -x "$tool" ] && [ -f "$data/data.003" ] || { echo "outputs_md5: build first (scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# sum NAME FILE...: one line, the md5 of the files' contents one after another.
sum() {
  local name=$1
  shift
  printf '%s  %s\n' "$(cat "$@" | md5sum | cut -d' ' -f1)" "$name"
}

"$tool" trace --acts --data "$data" >run.trace
mkdir traces
bash "$here/tests/golden/split.sh" run.trace traces
for part in entry picture greetings finale end; do sum "trace $part" "traces/$part.trace"; done
"$tool" trace --data "$data" --break-at 30000 >break.trace || true
sum "trace --break-at 30000" break.trace

for t in 0.5 6 21.25 40 55.5 70 79.3 83 90 98 101.5 103 200; do
  "$tool" shot "$t" shot.png --data "$data"
  sum "shot $t" shot.png
  "$tool" shot "$t" raw.png --data "$data" --raw
  sum "shot $t --raw" raw.png
done
"$tool" shot 83 - --data "$data" >stdout.png
sum "shot 83 -" stdout.png
"$tool" storyboard board.png --data "$data"
sum "storyboard" board.png
"$tool" storyboard - --data "$data" --every 0:07.5 --columns 5 >board2.png
sum "storyboard - --every 0:07.5 --columns 5" board2.png

# capture NAME OUT ARGS...: a capture, and the md5 of what it wrote (a sequence's files in order).
capture() {
  local name=$1 out=$2
  shift 2
  rm -rf seq out.*
  "$tool" capture "$out" --data "$data" "$@" 2>/dev/null
  if [[ $out == seq/* ]]; then
    sum "$name ($(find seq -type f | wc -l) files)" $(find seq -type f | sort)
  else
    sum "$name" "$out"
  fi
}
capture "capture mkv 0 to 2" out.mkv --from 0 --to 2
capture "capture mkv 78 to 80.5" out.mkv --from 78 --to 80.5
capture "capture mkv --raw 78 to 86" out.mkv --raw --from 78 --to 86
capture "capture mkv --raw 99 to end" out.mkv --raw --from 99
capture "capture mp4 80.5 to 83" out.mp4 --from 80.5 --to 83
capture "capture mp4 --size 1000x750 --crf 30 20 to 22" out.mp4 --size 1000x750 --crf 30 --from 20 --to 22
capture "capture mp4 --size 1280x720 --pad 101 to end" out.mp4 --size 1280x720 --pad --from 101
capture "capture webm 83 to 85.5" out.webm --from 83 --to 85.5
capture "capture webm --fps 30000/1001 --size 640x400 100.5 to end" out.webm --fps 30000/1001 --size 640x400 --from 100.5
capture "capture gif 97 to end" out.gif --from 97
capture "capture gif --raw 78 to 85" out.gif --raw --from 78 --to 85
capture "capture --upload 84 to 85" out.mp4 --upload --from 84 --to 85
capture "capture --upload 101 to 102" out.mp4 --upload --from 101 --to 102
capture "capture png sequence --fps 5 100 to end" seq/f%04d.png --fps 5 --from 100
capture "capture png sequence --raw 78 to 86 (parts)" seq/a/f%05d.png --raw --from 78 --to 86
capture "capture png sequence --size 800x600 --pad --fps 8 10 to 13" seq/p%03d.png --size 800x600 --pad --fps 8 --from 10 --to 13
# Padded sizes whose 4:3 area is no whole number of pixels: its rounding and its even offsets.
capture "capture mp4 --size 1000x602 --pad 5 to 6" out.mp4 --size 1000x602 --pad --from 5 --to 6
capture "capture png sequence --size 1001x751 --pad --fps 4 101 to 102" seq/o%d.png --size 1001x751 --pad --fps 4 --from 101 --to 102
capture "capture gif --size 333x333 --pad 40 to 42" out.gif --size 333x333 --pad --from 40 --to 42

mkdir made
"$tool" mkdata made
for f in made/*; do sum "mkdata $(basename "$f")" "$f"; done
for n in 1 2 3; do
  "$tool" decode "$data/data.00$n" decoded.png 2>/dev/null
  sum "decode data.00$n" decoded.png
  "$tool" encode decoded.png encoded --palette palette 2>/dev/null
  sum "encode data.00$n" encoded palette
done
(cd "$data" && "$tool" inspect data.000 data.001 data.002 data.003) >inspect.txt 2>&1 || true
sum "inspect data.000 to data.003" inspect.txt
"$tool" glyphs >glyphs.bin
sum "glyphs" glyphs.bin
"$tool" glyphs --png glyphs.png
sum "glyphs --png" glyphs.png
