#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into DIR/TARGET: the picture loader's edge cases
# (for picture and inspect), whole data sets that play through or meet each kind of failing file
# (run), PNG files of every colour type, depth and interlacing (png), and console fonts (font);
# for remix those PNG files again, and JPEG and WebP files where Pillow is there to make them.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: fuzz/seeds.sh DIR" >&2; exit 2; }
out=$1
mkdir -p "$out/picture" "$out/run" "$out/png" "$out/font" "$out/inspect" "$out/remix"

# hex "fe ff 00": those bytes on standard output.
hex() { local b; for b in "$@"; do printf "\\x$b"; done; }
# repeat N BYTE: BYTE (hex) N times.
repeat() { head -c "$1" /dev/zero | tr '\0' "\\$(printf '%03o' "0x$2")"; }
# le16 N: N as two bytes, low byte first.
le16() { hex "$(printf '%02x' $(($1 & 255)))" "$(printf '%02x' $(($1 >> 8)))"; }

p=$out/picture
: >"$p/empty"
hex fe >"$p/lone-fe"
hex fe 05 >"$p/cut-before-value"
hex fe ff >"$p/cut-in-length"
hex fe 01 fe >"$p/pixel-of-fe"
hex fe fe 07 >"$p/length-fe"
hex fe 00 2a >"$p/empty-run"
hex fe ff 00 2a >"$p/run-255"
hex fe ff 2d 2a >"$p/run-300"
hex fe ff ff 5a 2a >"$p/run-600"
hex 01 02 fe 03 07 05 >"$p/literals-and-run"
hex 1a 1a >"$p/literal-1a"
{ hex fe; repeat 250 ff; hex fa 07; } >"$p/whole-screen"
{ hex fe; repeat 257 ff; hex 01 07; } >"$p/run-65536"
# 64,000 pixels, then 2,000 more: past the end of display memory and round to offset 464.
{ hex fe; repeat 250 ff; hex fa 07 fe; repeat 7 ff; hex d7 2a; } >"$p/66000-pixels"
# Literals across the byte stream's 128-byte blocks, a run mark on a block's last byte.
{ for i in $(seq 0 126); do hex "$(printf '%02x' $((i % 250)))"; done; hex fe 80 33; repeat 200 44; } >"$p/block-edges"

# A data set: header (kinds, break, three sizes), then the four files.
palette() { for i in $(seq 0 767); do hex "$(printf '%02x' $((i % 64)))"; done; }
picture() { hex fe; repeat 250 ff; hex fa "$1"; hex 01 02 03 fe 10 "$1"; }
dataset() {  # dataset KINDS BREAK PALETTE_FILE
  local kinds=$1 brk=$2 pal=$3 pic
  pic=$(mktemp)
  picture 05 >"$pic"
  le16 "$kinds"
  hex "$(printf '%02x' "$brk")"
  le16 "$(stat -c %s "$pal")"
  le16 "$(stat -c %s "$pic")"
  le16 "$(stat -c %s "$pic")"
  cat "$pal" "$pic" "$pic" "$pic"
  rm -f "$pic"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
palette >"$work/ramp"
head -c 767 "$work/ramp" >"$work/short"
head -c 768 /dev/zero >"$work/zeros"
{ head -c 400 "$work/ramp"; hex ff; tail -c 367 "$work/ramp"; } >"$work/high"

r=$out/run
dataset 0 0 "$work/ramp" >"$r/plays-through"
dataset 0 0 "$work/short" >"$r/short-palette"
dataset 0 0 "$work/zeros" >"$r/black-palette"
dataset 0 0 "$work/high" >"$r/palette-byte-ff"
dataset 0 1 "$work/ramp" >"$r/break-early"
dataset 0 200 "$work/ramp" >"$r/break-late"
# Three bits a file, data.000 lowest: 1 missing, 2 read-only, 3 directory, 4 fifo, 5 link loop,
# 6 dangling link, 7 socket.
dataset $((1 << 0)) 0 "$work/ramp" >"$r/palette-missing"
dataset $((2 << 3)) 0 "$work/ramp" >"$r/picture1-read-only"
dataset $((3 << 6)) 0 "$work/ramp" >"$r/picture2-directory"
dataset $((4 << 9)) 0 "$work/ramp" >"$r/picture3-fifo"
dataset $((5 << 0)) 0 "$work/ramp" >"$r/palette-link-loop"
dataset $((6 << 9)) 9 "$work/ramp" >"$r/picture3-dangling-with-break"
dataset $((7 << 3)) 0 "$work/ramp" >"$r/picture1-socket"

# The analysis behind inspect reads picture files too, and palettes.
cp "$out/picture"/* "$out/inspect/"
cp "$work/ramp" "$out/inspect/palette-ramp"
cp "$work/high" "$out/inspect/palette-byte-ff"

# PNG files, written by a few lines of perl (perl-base and gzip are always there on Debian):
# 320x200 in every colour type and depth, interlaced or not, and the ones encode must refuse.
# gzip's stream, less its own header and trailer, is the deflate data of the zlib stream.
png() {  # png FILE WIDTH HEIGHT COLOUR_TYPE DEPTH INTERLACE [trns]
  local file=$1
  shift
  perl -e '
    my ($w, $h, $type, $depth, $lace) = @ARGV;
    my %channels = (0 => 1, 2 => 3, 3 => 1, 4 => 2, 6 => 4);
    # One row of the pattern: blocks that vary along both axes, within the depth, fewer than 100
    # colours in all, so that an RGB seed is a picture encode takes.
    sub row { my ($y, $n) = @_; my $max = (1 << $depth) - 1; my @v;
      for my $x (0 .. $n - 1) { for my $c (1 .. $channels{$type}) { push @v, (($x >> 4) + ($y >> 3) * 3 + $c * 40) & $max } }
      return pack "n*", @v if $depth == 16;
      return pack "C*", @v if $depth == 8;
      my $s = ""; my ($acc, $bits) = (0, 0);
      for my $x (@v) { $acc = ($acc << $depth) | $x; $bits += $depth; if ($bits == 8) { $s .= chr $acc; ($acc, $bits) = (0, 0) } }
      $s .= chr($acc << (8 - $bits)) if $bits; return $s }
    my @passes = $lace ? ([0,0,8,8],[4,0,8,8],[0,4,4,8],[2,0,4,4],[0,2,2,4],[1,0,2,2],[0,1,1,2]) : ([0,0,1,1]);
    for my $p (@passes) { my ($x0, $y0, $dx, $dy) = @$p; my $pw = int(($w - $x0 + $dx - 1) / $dx); next if $pw <= 0;
      for (my $y = $y0; $y < $h; $y += $dy) { print "\0", row($y, $pw) } }' "$@" >"$work/raw"
  gzip -9 -n -c "$work/raw" | tail -c +11 | head -c -8 >"$work/deflate"
  perl -e '
    my ($w, $h, $type, $depth, $lace, $trns) = @ARGV[0 .. 5];
    sub crc { my $c = 0xFFFFFFFF; for my $b (unpack "C*", $_[0]) { $c ^= $b;
      for (1 .. 8) { $c = ($c >> 1) ^ (($c & 1) ? 0xEDB88320 : 0) } } return $c ^ 0xFFFFFFFF }
    sub chunk { pack("N", length $_[1]) . $_[0] . $_[1] . pack("N", crc($_[0] . $_[1])) }
    sub slurp { open my $f, "<:raw", $_[0] or die; local $/; return <$f> }
    my ($raw, $deflate) = (slurp($ARGV[6]), slurp($ARGV[7]));
    my ($a, $b) = (1, 0); for my $x (unpack "C*", $raw) { $a = ($a + $x) % 65521; $b = ($b + $a) % 65521 }
    my $png = "\x89PNG\r\n\x1a\n" . chunk("IHDR", pack("NNCCCCC", $w, $h, $depth, $type, 0, 0, $lace));
    $png .= chunk("PLTE", join "", map { pack "CCC", $_, 255 - $_, ($_ * 5) & 255 } 0 .. 255) if $type == 3;
    $png .= chunk("tRNS", $type == 3 ? "\x80\x40" : pack("n*", (1) x ($type == 2 ? 3 : 1))) if $trns eq "trns";
    print $png, chunk("pHYs", pack("NNC", 6, 5, 0)), chunk("IDAT", "\x78\xDA" . $deflate . pack("N", ($b << 16) | $a)),
      chunk("IEND", "")' "$1" "$2" "$3" "$4" "$5" "${6:-}" "$work/raw" "$work/deflate" >"$file"
}
g=$out/png
png "$g/indexed-8" 320 200 3 8 0
png "$g/indexed-4" 320 200 3 4 0
png "$g/indexed-1-interlaced" 320 200 3 1 1
png "$g/indexed-trns" 320 200 3 8 0 trns
png "$g/grey-8" 320 200 0 8 0
png "$g/grey-2" 320 200 0 2 0
png "$g/grey-16-interlaced" 320 200 0 16 1
png "$g/grey-alpha" 320 200 4 8 0
png "$g/rgb-8" 320 200 2 8 0
png "$g/rgb-trns" 320 200 2 8 0 trns
png "$g/rgb-16" 320 200 2 16 0
png "$g/rgba-8-interlaced" 320 200 6 8 1
png "$g/wrong-size" 160 200 3 8 0
head -c 1000 "$g/indexed-8" >"$g/cut-in-image-data"
head -c 30 "$g/indexed-8" >"$g/cut-in-header"

# Console fonts: the system's own where console-setup installed them, packed and unpacked, and
# small PSF 1 and PSF 2 files with a table of characters.
f=$out/font
for name in Uni2-VGA16 Lat15-VGA16 FullGreek-VGA16; do
  if [ -f "/usr/share/consolefonts/$name.psf.gz" ]; then
    cp "/usr/share/consolefonts/$name.psf.gz" "$f/$name.psf.gz"
    gzip -dc "/usr/share/consolefonts/$name.psf.gz" >"$f/$name.psf"
  fi
done
perl -e '
  print "\x36\x04\x02\x10";                               # PSF 1, 256 glyphs of 16 rows, a table
  print map { pack "C16", map { ($_ * 37) & 255 } 1 .. 16 } 0 .. 255;
  for my $g (0 .. 255) { print pack("v", $g < 128 ? $g : 0x2500 + $g), pack("v", 0xFFFF) }' >"$f/psf1-table"
perl -e '
  my $n = 64;                                                 # PSF 2, 64 glyphs 8x16, UTF-8 table
  print pack("VVVVVVVV", 0x864AB572, 0, 32, 1, $n, 16, 16, 8);
  print map { pack "C16", map { ($_ * 11) & 255 } 1 .. 16 } 1 .. $n;
  for my $g (0 .. $n - 1) { my $s = chr($g + 0x41) . chr(0x2500 + $g); utf8::encode($s); print $s, "\xFEA\xCC\x81\xFF" }' \
  >"$f/psf2-table"


# The remix's picture files: the PNG files above, and small JPEG (grey, CMYK, progressive, an
# EXIF orientation) and WebP (lossy with alpha, lossless, animated) files.
cp "$g"/* "$out/remix/"
if [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import PIL" 2>/dev/null; then
  /usr/bin/python3 - "$out/remix" <<'EOF'
import sys
from PIL import Image
out = sys.argv[1]
img = Image.linear_gradient("L").resize((48, 40)).convert("RGB")
img.putpixel((3, 3), (255, 0, 0))
exif = Image.Exif()
exif[0x0112] = 6
img.save(f"{out}/rgb.jpg", quality=80, exif=exif.tobytes())
img.convert("L").save(f"{out}/grey.jpg")
img.convert("CMYK").save(f"{out}/cmyk.jpg")
img.save(f"{out}/progressive.jpg", progressive=True)
rgba = img.convert("RGBA")
rgba.putalpha(Image.linear_gradient("L").resize((48, 40)))
rgba.save(f"{out}/alpha.webp")
img.save(f"{out}/lossless.webp", lossless=True)
img.save(f"{out}/animated.webp", save_all=True, append_images=[img.rotate(90)], duration=40)
EOF
fi
