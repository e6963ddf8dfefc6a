#!/usr/bin/env bash
# intro-tool remix of three 12-megapixel JPEGs to a data set, on one core, against ImageMagick
# merely reading the same three at the same reduced size and resizing them to the screen.
#
#   bench/remix_speed.sh [BUILD_DIR]      (default build/)
#
# The JPEGs are three of python3-skimage's photographs (astronaut, coffee, chelsea) enlarged to
# 4000x3000 by Pillow, made in a temporary folder: nothing is committed. Aim: under 1 s.
set -euo pipefail
build=${1:-build}
tool=$(realpath "$build/intro-tool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
from skimage import data
for i, name in enumerate(["astronaut", "coffee", "chelsea"]):
    Image.fromarray(getattr(data, name)()).convert("RGB").resize((4000, 3000), Image.BICUBIC).save(
        f"{sys.argv[1]}/photo{i}.jpg", quality=92)
PY
cd "$work"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
farm-bench --pin 0 -n 10 --vs "convert -define jpeg:size=640x480 photo0.jpg photo1.jpg photo2.jpg -resize 320x200! null:" \
  -- "$tool" remix photo0.jpg photo1.jpg photo2.jpg --out set --force
