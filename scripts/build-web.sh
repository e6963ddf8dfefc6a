#!/usr/bin/env bash
# Builds the web page into build-web/site/ (or $WEB_BUILD_DIR/site), a static site that any web
# server can serve: index.html, the page's script and style, intro.js and intro.wasm, the
# console font and the default data set. Also build-web/intro-tool.js, the trace for node.
# The native build comes first: it writes the data set and the font table.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${WEB_BUILD_DIR:-build-web}
native=${BUILD_DIR:-build}
command -v emcmake >/dev/null || { echo "build-web: emscripten is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
BUILD_DIR=$native scripts/build.sh >/dev/null
cmake --build "$native" --target web_font >/dev/null
# Debian's emcc finds its JavaScript dependencies (acorn) only through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p "$build"
if ! emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_WEB=ON -DCMAKE_CXX_FLAGS=-Werror \
  >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
cmake --build "$build"

# The site is put together beside its place and moved there whole.
site=$build/site
rm -rf "$site.new"
mkdir -p "$site.new/data"
cp src/platform/web/page/*.html src/platform/web/page/*.js src/platform/web/page/*.css "$site.new/"
cp "$build/intro.js" "$build/intro.wasm" "$site.new/"
cp "$native/web/font.bin" "$site.new/"
cp "$native"/data/data.000 "$native"/data/data.001 "$native"/data/data.002 "$native"/data/data.003 "$site.new/data/"
rm -rf "$site"
mv "$site.new" "$site"
echo "build-web: the site is in $site" >&2
