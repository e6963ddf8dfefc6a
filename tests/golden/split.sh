#!/usr/bin/env bash
# Splits an --acts trace into entry, picture, greetings, finale and end parts in DIR.
set -euo pipefail
trace=$1
dir=$2
awk -v dir="$dir" '
  BEGIN { part = "entry" }
  /^act / { part = $2; next }
  /^mode 03$/ { part = "end" }
  { print > (dir "/" part ".trace") }
' "$trace"
