#!/usr/bin/env bash
# Builds the web page into build-web/site/ (or $WEB_BUILD_DIR/site), a static site that any web
# server can serve: index.html, the page's script and style, intro.js and intro.wasm, the
# remix's intro-remix.js and intro-remix.wasm (fetched only for "Make your own"), the console
# font, the default data set, and in source/ the source of all of it. Also
# build-web/intro-tool.js, the trace for node.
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
cp "$build/intro.js" "$build/intro.wasm" "$build/intro-remix.js" "$build/intro-remix.wasm" "$site.new/"
# The page's browser-side libraries, as their lock file pins them (scripts/setup.sh installs them).
npm_libs=src/platform/web/npm/node_modules
[ -f "$npm_libs/fflate/umd/index.js" ] ||
  { echo "build-web: fflate is not installed in src/platform/web/npm (scripts/setup.sh installs it)" >&2; exit 1; }
cp "$npm_libs/fflate/umd/index.js" "$site.new/fflate.js"
cp "$native/web/font.bin" "$site.new/"
cp "$native"/data/data.000 "$native"/data/data.001 "$native"/data/data.002 "$native"/data/data.003 "$site.new/data/"
# The remix's module carries libimagequant, which is GPL: the site offers the source of all of it, this
# project's source package and Debian's libimagequant source package it was built from.
mkdir -p "$site.new/source"
rm -rf "$build/source-package"
cpack --config "$native/CPackSourceConfig.cmake" -B "$(realpath -m "$build/source-package")" >"$build/source-package.log" 2>&1 ||
  { cat "$build/source-package.log" >&2; echo "build-web: the source package could not be made" >&2; exit 1; }
ours=$(cd "$build/source-package" && ls -- *-source.tar.gz)
cp "$build/source-package/$ours" .deps/libimagequant/package/* "$site.new/source/"
links=
for file in "$ours" $(cd .deps/libimagequant/package && ls); do
  links+="<li><a href=\"$file\">$file</a></li>"$'\n'
done
cat >"$site.new/source/index.html" <<EOF
<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; base-uri 'none'; form-action 'none'">
<title>intro: the source</title></head>
<body>
<h1>The source of this site</h1>
<p>The page's modules (intro.wasm, and intro-remix.wasm for "Make your own") are built from
this project's source package with <code>scripts/setup.sh</code> and
<code>scripts/build-web.sh</code>. intro-remix.wasm holds libimagequant
$(cat .deps/libimagequant/VERSION), under the GPL, version 3 or later, built from Debian's source
package below (<code>dpkg-source -x</code> on its .dsc unpacks it).</p>
<ul>
$links</ul>
</body>
</html>
EOF
rm -rf "$site"
mv "$site.new" "$site"
echo "build-web: the site is in $site" >&2
