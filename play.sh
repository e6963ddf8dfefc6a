#!/usr/bin/env bash
# Installs what is missing, builds, and plays the intro on the default data set.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh
cd build/data
exec ../intro
