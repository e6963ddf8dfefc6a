#!/usr/bin/env bash
# Rewrites the golden traces from the current build (default: build/); review before committing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
"$build/intro-tool" trace --acts --data "$build/data" >"$here/run.tmp"
bash "$here/split.sh" "$here/run.tmp" "$here"
rm "$here/run.tmp"
wc -l "$here"/*.trace
