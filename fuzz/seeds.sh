#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into DIR/picture and DIR/run: the picture loader's
# edge cases, and whole data sets that play through or meet each kind of failing file.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: fuzz/seeds.sh DIR" >&2; exit 2; }
out=$1
mkdir -p "$out/picture" "$out/run"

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
# 6 dangling link.
dataset $((1 << 0)) 0 "$work/ramp" >"$r/palette-missing"
dataset $((2 << 3)) 0 "$work/ramp" >"$r/picture1-read-only"
dataset $((3 << 6)) 0 "$work/ramp" >"$r/picture2-directory"
dataset $((4 << 9)) 0 "$work/ramp" >"$r/picture3-fifo"
dataset $((5 << 0)) 0 "$work/ramp" >"$r/palette-link-loop"
dataset $((6 << 9)) 9 "$work/ramp" >"$r/picture3-dangling-with-break"
