#!/usr/bin/env bash
# Installs the Debian packages the build, the intro and the tests need; safe to run again.
#
#   scripts/setup.sh [play|test]     (default test: everything)
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and playing the intro needs; the rest is for the tests, the web page, the
# package and the fuzzers.
play_packages=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libx11-dev libcli11-dev
  console-setup-linux  # the console font, built into the window for the closing screen
  # intro-tool encodes its videos in process (capture) with ffmpeg's libraries
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswscale-dev
  libx264-dev  # H.264 straight through x264, told which blocks of a frame are unchanged
  libncurses-dev  # terminfo (libtinfo): what the terminal the text screen goes to can show
  libdeflate-dev  # the core's CRC-32, several times zlib's speed (the trace hashes every wait)
  # intro-tool remix: the title picture's palette (libimagequant), the pictures it reads
  # (JPEG through libjpeg-turbo, WebP and its animations through libwebp) and their EXIF
  # orientation (libexif)
  libimagequant-dev libjpeg62-turbo-dev libwebp-dev libexif-dev
)
test_packages=(
  git
  libgtest-dev googletest libbenchmark-dev
  ffmpeg xvfb xauth tmux
  imagemagick python3-pil  # readers of the GIF captures that are not ffmpeg
  mediainfo   # a reader of the videos' tracks and tags that is not ffmpeg
  time        # GNU time: a capture's peak memory in the tool limits test
  weston      # the window under a Wayland compositor
  clang libclang-rt-14-dev
  clang-16 libclang-rt-16-dev  # the fuzz build
  console-setup-linux
  scdoc       # the manual pages
  lintian desktop-file-utils appstream mandoc  # the package's checks
  manpages    # the package is installed beside it, whose intro pages it must leave alone
  emscripten  # the web build, and the compile check of the portable core
  dpkg-dev    # dpkg-source, which unpacks the web build's libimagequant source package
  chromium    # the web page's tests
  wrk         # the web server's load figures (bench/serve_bench.mjs)
  pngquant python3-skimage  # the remix quality bench: the anchor quantiser and real photographs
)

case ${1:-test} in
  play) packages=("${play_packages[@]}") ;;
  test) packages=("${play_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "setup: give play or test, not '$1'" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js and npm for the web tests: a machine may have them from elsewhere than Debian.
web_tests=false
if [ "${1:-test}" = test ]; then
  web_tests=true
  command -v npm >/dev/null || missing+=(nodejs npm)
fi

install_web_test_packages() {
  # The browser tests' npm packages and the page's own (which the web build copies into the
  # site), as the committed lock files pin them; again when one changed.
  $web_tests || return 0
  local dir
  for dir in tests/web src/platform/web/npm; do
    if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
      echo "setup: installing the npm packages of $dir" >&2
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    fi
  done
}

fetch_web_sources() {
  # The web page's quantiser: libimagequant built by scripts/build-web.sh from Debian's own
  # source package of the version this machine's Debian has (the native tool links that
  # version's library), into .deps/libimagequant/. apt fetches it through the signed Sources
  # index, which holds the checksums of the .dsc and the tarballs; dpkg-source checks the
  # tarballs against the .dsc. Its .dsc and tarballs stay beside it: the site offers them.
  $web_tests || return 0
  local version dir=.deps/libimagequant
  version=$(apt-cache policy libimagequant-dev | awk '$1 == "Installed:" { i = $2 } $1 == "Candidate:" { c = $2 } END { print (i != "" && i != "(none)") ? i : c }')
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    echo "setup: apt knows no libimagequant-dev, so the web page's quantiser cannot be fetched" >&2
    exit 1
  fi
  [ "$(cat "$dir/VERSION" 2>/dev/null)" = "$version" ] && return 0
  if ! apt-get source --print-uris -qq "libimagequant=$version" >/dev/null 2>&1; then
    add_source_index
  fi
  echo "setup: fetching Debian's libimagequant $version source for the web page" >&2
  rm -rf "$dir.new"
  mkdir -p "$dir.new/package"
  # As root, apt downloads there as root rather than as _apt, and says so on every run.
  (cd "$dir.new/package" && apt-get source --download-only -qq "libimagequant=$version" 2>&1 | grep -v 'unsandboxed as root' >&2 || true)
  local dsc
  dsc=$(ls "$dir.new/package/"*.dsc 2>/dev/null | head -n 1)
  # Its signature is the maintainer's, whose key this machine need not have: apt checked the
  # files already.
  if [ -z "$dsc" ] || ! dpkg-source --no-copy -x "$dsc" "$dir.new/source" >"$dir.new/unpack.log" 2>&1; then
    [ -f "$dir.new/unpack.log" ] && cat "$dir.new/unpack.log" >&2
    echo "setup: Debian's libimagequant $version source could not be fetched or unpacked" >&2
    rm -rf "$dir.new"
    exit 1
  fi
  echo "$version" >"$dir.new/VERSION"
  rm -rf "$dir"
  mv "$dir.new" "$dir"
}

add_source_index() {
  # apt-get source needs the source index (deb-src) of the release this machine runs, from the
  # archive its own entries name and signed by the same keys. One file of our own, written only
  # when it differs, and only its own index updated: running again changes nothing.
  local codename file=/etc/apt/sources.list.d/intro-deb-src.sources
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  local wanted
  wanted=$(printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$codename" "$codename")
  if [ "$(cat "$file" 2>/dev/null)" != "$wanted" ]; then
    echo "setup: adding Debian's source index ($codename) for apt-get source" >&2
    printf '%s\n' "$wanted" | "${sudo[@]}" tee "$file.new" >/dev/null
    "${sudo[@]}" mv "$file.new" "$file"
  fi
  "${sudo[@]}" apt-get update -qq -o "Dir::Etc::sourcelist=sources.list.d/${file##*/}" -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0
}

need_root() {
  echo "setup: need root (or sudo) to run: $*" >&2
  exit 1
}
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then sudo=(sudo); else sudo=(need_root); fi
fi

if [ ${#missing[@]} -eq 0 ]; then
  install_web_test_packages
  fetch_web_sources
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_web_test_packages
fetch_web_sources
