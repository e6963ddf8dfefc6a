#!/usr/bin/env bash
# intro-tool remix: a remix of three pictures of three kinds plays as the default set does, the
# same inputs give the same bytes, inputs that are the same picture told differently (EXIF
# orientation, transparency, 16-bit grey, an animation) give the same data set, and bad inputs
# get one line on standard error and leave the output folder as it was.
set -euo pipefail
source "$(dirname "$0")/support.sh"
source "$(dirname "$0")/tool_support.sh"

in="$work/in"
mkdir -p "$in"
# Pictures drawn by Pillow, each a pair of ways to give the same picture where a case needs it.
/usr/bin/python3 - "$in" <<'EOF'
import sys
from PIL import Image, ImageDraw

out = sys.argv[1]
def picture(w, h, shift):
    r = Image.linear_gradient("L").resize((w, h))
    g = Image.radial_gradient("L").resize((w, h))
    b = Image.linear_gradient("L").rotate(90 + shift).resize((w, h))
    img = Image.merge("RGB", (r, g, b))
    d = ImageDraw.Draw(img)
    for i in range(6):
        d.ellipse((20 + i * 60 + shift, 30 + i * 25, 90 + i * 60 + shift, 100 + i * 25), fill=(40 * i, 255 - 40 * i, 90))
    return img

a = picture(480, 360, 0)
a.save(f"{out}/a.png")
picture(400, 300, 17).save(f"{out}/b.jpg", quality=90)
picture(300, 300, 33).save(f"{out}/c.webp", lossless=True)

# EXIF orientation 6: stored a quarter turn anticlockwise, to be turned clockwise for display.
exif = Image.Exif()
exif[0x0112] = 6
a.transpose(Image.Transpose.ROTATE_90).save(f"{out}/turned.png", exif=exif.tobytes())

# Transparency over black: an RGBA screen, and the same laid over black by hand.
s = picture(320, 200, 5)
alpha = Image.linear_gradient("L").rotate(45).resize((320, 200))
rgba = s.copy()
rgba.putalpha(alpha)
rgba.save(f"{out}/alpha.png")
over = Image.new("RGB", (320, 200))
over.putdata([tuple((c * al + 127) // 255 for c in px) for px, al in zip(s.getdata(), alpha.getdata())])
over.save(f"{out}/over.png")

# 16-bit grey, and the same greys in 8-bit RGB.
grey = Image.radial_gradient("L").resize((320, 200))
wide = Image.new("I", (320, 200))
wide.putdata([v * 257 for v in grey.getdata()])
wide.convert("I;16").save(f"{out}/grey16.png")
grey.convert("RGB").save(f"{out}/grey8.png")

# Animations: the first frame is the picture.
second = picture(480, 360, 60)
a.save(f"{out}/anim.webp", save_all=True, append_images=[second], lossless=True, duration=100)
a.save(f"{out}/anim.png", save_all=True, append_images=[second], duration=100)
EOF

# The trace's waits, one argument a line.
waits() { "$tool" trace --data "$1" | awk '$1 == "delay" { print $4 }'; }

# --- A remix of three pictures plays, on the default set's schedule.
fresh
run -- remix "$in/a.png" "$in/b.jpg" "$in/c.webp" --out set
expect "remix of three" 0 ""
[ "$(grep -c '^picture [123]: ' "$work/out")" -eq 4 ] || fail "the summary is not four lines: $(cat "$work/out")"
grep -q 'L = 63' "$work/out" || fail "the summary gives no L of 63: $(cat "$work/out")"
trace=$("$tool" trace --data "$case_dir/set" | tail -1)
[ "$trace" = "exit 0" ] || fail "the remix's trace ends with '$trace', not exit 0"
waits "$case_dir/set" >"$work/waits.remix"
waits "$data" >"$work/waits.default"
cmp -s "$work/waits.remix" "$work/waits.default" || fail "the remix's waits are not the default set's schedule"
total=$(awk '{ s += $1 } END { print s }' "$work/waits.remix")
[ "$total" = 101437 ] || fail "the remix's waits sum to $total ms, not 101437"
passed "a remix of PNG, JPEG and WebP plays: exit 0, the default schedule, $total ms of waits"

# --- The preview: a storyboard of the remix's picture act, read by ImageMagick; one that cannot be
# written leaves the folder as it was.
run -- remix "$in/a.png" "$in/b.jpg" "$in/c.webp" --out set --preview sheet.png
expect "remix with a preview" 0 ""
size=$(identify -format '%wx%h' "$case_dir/sheet.png" 2>&1) || fail "the preview is no PNG ImageMagick reads: $size"
[ "$size" = 1016x772 ] || fail "the preview is $size, not 30 thumbnails in 6 columns (1016x772)"
before=$(snapshot)
run -- remix "$in/a.png" --out fresh --preview missing/sheet.png
expect "a preview that cannot be written" 1 "^intro-tool remix: .*missing/sheet.png"
unchanged "a preview that cannot be written"
passed "the preview is a storyboard of the picture act, and one that fails changes nothing"

# --- The same inputs, the same bytes; fewer pictures take the default set's.
run -- remix "$in/a.png" "$in/b.jpg" "$in/c.webp" --out again
expect "remix again" 0 ""
for f in data.000 data.001 data.002 data.003; do
  cmp -s "$case_dir/set/$f" "$case_dir/again/$f" || fail "a second remix of the same pictures differs in $f"
done
run -- remix "$in/a.png" --out one --fit pad --dither ordered --order radial
expect "remix of one" 0 ""
for f in data.002 data.003; do
  cmp -s "$case_dir/one/$f" "$data/$f" || fail "a remix of one picture does not take the default set's $f"
done
passed "the same pictures give the same bytes; the default set fills in"

# --- The same picture told two ways gives the same data set.
for pair in "turned.png a.png EXIF orientation" "alpha.png over.png transparency over black" \
  "grey16.png grey8.png 16-bit grey" "anim.webp a.png an animated WebP's first frame" \
  "anim.png a.png an animated PNG's first frame"; do
  set -- $pair
  first=$1 second=$2
  shift 2
  fresh
  run -- remix "$in/$first" --out x
  expect "$*: $first" 0 ""
  run -- remix "$in/$second" --out y
  expect "$*: $second" 0 ""
  for f in data.000 data.001; do
    cmp -s "$case_dir/x/$f" "$case_dir/y/$f" || fail "$*: $first and $second give different $f"
  done
  passed "$*: $first is remixed as $second is"
done

# --- Bad inputs: one line on standard error, a non-zero exit, the folder as it was.
png_header() {
  perl -e '
    sub crc { my $c = 0xFFFFFFFF; for my $b (unpack "C*", $_[0]) { $c ^= $b;
      for (1 .. 8) { $c = ($c >> 1) ^ (($c & 1) ? 0xEDB88320 : 0) } } return $c ^ 0xFFFFFFFF }
    sub chunk { pack("N", length $_[1]) . $_[0] . $_[1] . pack("N", crc($_[0] . $_[1])) }
    print "\x89PNG\r\n\x1a\n", chunk("IHDR", pack("NNCCCCC", $ARGV[0], $ARGV[1], 8, 2, 0, 0, 0)),
      chunk("IDAT", "x"), chunk("IEND", "")' "$1" "$2"
}
echo "not a picture" >"$in/text.png"
head -c "$(($(stat -c %s "$in/b.jpg") / 2))" "$in/b.jpg" >"$in/cut.jpg"
png_header 100000 100000 >"$in/huge.png"
: >"$in/empty.png"
mkdir -p "$in/folder.png"
mkfifo "$in/fifo.png"

while IFS='|' read -r name picture extra pattern; do
  fresh
  mkdir -p "$case_dir/set"
  user=()
  case $extra in
    ro) chmod 555 "$case_dir/set" && user=(--as-user) ;;
    own) echo "my own" >"$case_dir/set/data.001" ;;
  esac
  before=$(snapshot)
  # A picture too large for memory is refused from its header: 1 GB of address space is plenty.
  run "${user[@]}" --memory-limit 1000000 -- remix "$in/a.png" "$in/$picture" --out set
  expect "$name" 1 "^intro-tool remix: .*$pattern"
  unchanged "$name"
  passed "$name"
done <<'EOF'
a text file named .png|text.png||'[^']*text.png' is not a PNG, JPEG or WebP picture
a truncated JPEG|cut.jpg||'[^']*cut.jpg' is not a readable JPEG file: Premature end of JPEG file
a PNG header of 100000x100000|huge.png||'[^']*huge.png' is 100000x100000: the remix takes pictures of up to 16384
a 0-byte file|empty.png||'[^']*empty.png' is empty
a directory|folder.png||folder.png' is a directory
a FIFO|fifo.png||fifo.png' is a FIFO
an output folder that cannot be written|c.webp|ro|set/data.00[0-3].*Permission denied
existing data files without --force|c.webp|own|'set/data.001' differs from the remix: give --force to replace it
EOF

exit $failed
