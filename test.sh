#!/usr/bin/env bash
# Installs what is missing, builds (natively and for the web), and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh
scripts/build-web.sh
cd build
ctest --output-on-failure -j "$(nproc)"
