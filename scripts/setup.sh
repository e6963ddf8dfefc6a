#!/usr/bin/env bash
# Installs the Debian packages the build, the intro and the tests need; safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  libsdl2-dev libpng-dev zlib1g-dev libx11-dev libcli11-dev
  libgtest-dev googletest libbenchmark-dev
  ffmpeg xvfb xauth tmux
  clang libclang-rt-14-dev
  clang-16 libclang-rt-16-dev  # the fuzz build: clang 14 lacks std::source_location
  console-setup-linux
  emscripten  # the compile check of the portable core (scripts/check-portable.sh)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
