#!/usr/bin/env bash
# Installs what is missing, builds the web page, and serves it on 127.0.0.1; prints the address.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# The build speaks only when it fails.
if ! log=$(scripts/build-web.sh 2>&1); then
  echo "$log" >&2
  exit 1
fi
exec node scripts/serve-web.mjs "$@"
