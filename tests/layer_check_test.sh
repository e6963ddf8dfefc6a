#!/usr/bin/env bash
# The include check of the layer table (cmake/check_layers.cmake) on copies of the tree's C++
# files, each with one fault planted: the check must fail and say which rule the fault breaks.
set -euo pipefail
source "$INTRO_SOURCE_DIR/tests/support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fresh copy of the tree's C++ files and ARCHITECTURE.md in $work/tree.
copy_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  (cd "$INTRO_SOURCE_DIR" &&
    find src tools tests bench fuzz -path '*/node_modules' -prune -o \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -print |
    tar -cf - -T - ARCHITECTURE.md) | tar -C "$work/tree" -xf -
}

# check NAME WANT_STATUS WANT_TEXT: runs the check on $work/tree; WANT_TEXT must be in its output.
check() {
  local status=0
  "$CMAKE" -DSOURCE_DIR="$work/tree" -DGENERATED_DIR="$INTRO_BUILD_DIR/generated" \
    -P "$INTRO_SOURCE_DIR/cmake/check_layers.cmake" >"$work/out" 2>&1 || status=$?
  if [ "$2" = pass ]; then
    [ "$status" -eq 0 ] || fail "$1: the check failed: $(cat "$work/out")"
  else
    [ "$status" -ne 0 ] || fail "$1: the check passed"
    grep -qF -- "$3" "$work/out" || fail "$1: no '$3' in: $(cat "$work/out")"
  fi
  passed "$1"
}

# plant FILE AFTER LINE: adds LINE after the first line of FILE that is AFTER.
plant() {
  local file=$work/tree/$1
  grep -qxF -- "$2" "$file" || { fail "no line '$2' in $1 to plant after"; return; }
  awk -v after="$2" -v line="$3" '{ print } !done && $0 == after { print line; done = 1 }' "$file" >"$file.new"
  mv "$file.new" "$file"
}

copy_tree
check "the tree as it is" pass

copy_tree
plant src/platform/window/window.cpp '#include "platform/window/window.h"' '#include "gfx/palette.h"'
check "a back end including gfx" fail \
  'src/platform/window/window.cpp:3: "gfx/palette.h" is src/gfx/palette.h, of the graphics layer, but the window layer may include only core, POSIX, SDL2, Xlib'

copy_tree
plant src/platform/window/window.cpp '#include "platform/window/window.h"' '#include "intro/acts.h"'
check "a back end including the acts" fail 'of the acts layer, but the window layer may include only'

copy_tree
plant src/gfx/palette.cpp '#include "gfx/palette.h"' '#include "platform/clock.h"'
check "gfx including a core header beyond vga.h and runtime.h" fail \
  'src/gfx/palette.cpp:3: "platform/clock.h" is src/platform/clock.h, of the core layer, but the graphics layer may include only'

copy_tree
plant src/platform/terminal/signals.cpp '#include "platform/terminal/signals.h"' '#include "platform/headless/headless.h"'
check "one back end including another" fail 'of the headless layer, but the terminal layer may include only'

copy_tree
plant tools/lib/screen/console_font.cpp '#include "lib/screen/console_font.h"' '#include "lib/png/png_io.h"'
check "the console font including the tools above it" fail 'of the tool png layer, but the console font layer'

copy_tree
plant src/gfx/palette.cpp '#include "gfx/palette.h"' '#include <SDL.h>'
check "gfx including a system library" fail '<SDL.h> is a header of SDL2, but the graphics layer may include only'

copy_tree
plant src/platform/vga.cpp '#include "platform/vga.h"' '#include <termios.h>'
check "a header of no system library in the table" fail '<termios.h> is a header of no system library in the table'

copy_tree
plant src/platform/vga.cpp '#include "platform/vga.h"' '#include "platform/nowhere.h"'
check "an include that names no file" fail '"platform/nowhere.h" names no file of the tree'

# tools/lib in folders of its own: the table's patterns are all that changes.
copy_tree
mkdir -p "$work/tree/tools/lib/video/h264"
mv "$work/tree/tools/lib/video/h264_skip.h" "$work/tree/tools/lib/video/h264_skip.cpp" "$work/tree/tools/lib/video/h264/"
sed -i 's|"lib/video/h264_skip.h"|"lib/video/h264/h264_skip.h"|' "$work/tree/tools/lib/video/x264_encoder.h" \
  "$work/tree/tools/lib/video/h264/h264_skip.cpp" "$work/tree/tests/h264_skip_test.cpp"
check "a folder in no layer" fail 'tools/lib/video/h264/h264_skip.cpp is in no layer of the table'
sed -i 's#| `tools/lib/video/\*` |#| `tools/lib/video/*`, `tools/lib/video/h264/*` |#' "$work/tree/ARCHITECTURE.md"
check "the folder added to its layer in the table" pass

# The rooms of tools/lib stand in an order: the video room once included the capture's request
# while the capture called the video room.
copy_tree
plant tools/lib/video/muxer.cpp '#include "lib/video/muxer.h"' '#include "lib/capture/request.h"'
check "a room of the tools including one above it" fail \
  'tools/lib/video/muxer.cpp:3: "lib/capture/request.h" is tools/lib/capture/request.h, of the tool capture layer, but the tool video layer may include only'

copy_tree
sed -i 's#| core, POSIX, SDL2, Xlib |#| core, POSIX, SDL2, Xlib, OpenGL |#' "$work/tree/ARCHITECTURE.md"
check "the table naming what it does not list" fail "the window layer may include 'OpenGL', which ARCHITECTURE.md's tables name neither"

exit $failed
