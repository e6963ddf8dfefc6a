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
  # The browser tests' npm packages, as the committed lock file pins them; again when it changed.
  $web_tests || return 0
  local dir=tests/web
  if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "setup: installing the web tests' npm packages" >&2
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  install_web_test_packages
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_web_test_packages
