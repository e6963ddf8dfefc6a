#!/usr/bin/env bash
# Installs what is missing, builds, and plays the intro on the default data set.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh play
# Only the intro and its data set; the build speaks only when it fails.
if ! log=$( (cmake -S . -B build -G Ninja && cmake --build build --target intro default_data) 2>&1); then
  echo "$log" >&2
  exit 1
fi
cd build/data
exec ../intro
